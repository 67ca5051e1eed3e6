// The history store's part that keeps the SQLite file of one PC: opening it with its checks
// (a broken file moved aside), the journal kept small, the bytes it takes.

#include "history/core/HistoryStore.h"

#include "history/file/HistoryFile.h"
#include "history/core/HistorySchema.h"
#include "history/core/StoreValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using StoreValues::Text;

namespace {

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A folder or file this process cannot write to, with the system's reason; empty when it can.
QString Unwritable(const QString& path)
{
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

HistoryStore::Opened HistoryStore::openFile(QString* why)
{
    const QFileInfo file(m_path);
    const QString folder = file.absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot make the folder %1").arg(Native(folder));
        return Opened::Off;
    }
    if (const QString reason = Unwritable(folder); !reason.isEmpty()) {
        *why = QStringLiteral("the folder %1 cannot be written (%2)").arg(Native(folder), reason);
        return Opened::Off;
    }
    if (const QString reason = file.exists() ? Unwritable(m_path) : QString(); !reason.isEmpty()) {
        *why = QStringLiteral("%1 cannot be written (%2)").arg(Native(m_path), reason);
        return Opened::Off;
    }

    QString problem;
    Attempt a = attempt(&problem);
    if (a == Attempt::Broken) {
        close();
        const QString moved = HistoryFile::moveAside(m_path);
        if (moved.isEmpty()) {
            *why = QStringLiteral("%1 could not be used (%2) and could not be moved aside").arg(Native(m_path), problem);
            return Opened::Off;
        }
        std::fprintf(stderr, "history: %s could not be used (%s); moved aside as %s, starting a new one\n",
                     qPrintable(Native(m_path)), qPrintable(problem), qPrintable(Native(moved)));
        std::fflush(stderr);
        a = attempt(&problem);
        if (a == Attempt::Broken)
            a = Attempt::Failed;
    }
    if (a != Attempt::Ready)
        close();
    *why = problem;
    switch (a) {
    case Attempt::Ready:
        return Opened::Ready;
    case Attempt::Newer:
        return Opened::Off;
    default:
        return Opened::Failed;
    }
}

HistoryStore::Check HistoryStore::checkReadOnly(QString* why) const
{
    if (QFileInfo(m_path).size() == 0)
        return Check::Unknown;
    Check result = Check::Unknown;
    const QString name = HistoryFile::uniqueConnectionName("check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QSqlError error;
        const QString check = db.open() ? HistoryFile::pragma(db, QStringLiteral("PRAGMA quick_check"), &error)
                                        : QString();
        if (!db.isOpen())
            error = db.lastError();
        if (check == QLatin1String("ok")) {
            result = Check::Sound;
        } else if (!check.isNull()) {
            *why = QStringLiteral("quick_check: ") + check;
            result = Check::Broken;
        } else if (HistoryFile::saysBroken(error)) {
            *why = Text(error);
            result = Check::Broken;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

HistoryStore::Attempt HistoryStore::attempt(QString* why)
{
    // A file is first checked on a read-only connection: one that turns out broken is moved
    // aside as it was found, its journal included, since only a writing connection tidies
    // the journal away on closing. A file that needs the writer's recovery first (its last
    // writer was killed) is checked on the writing connection instead.
    const Check checked = checkReadOnly(why);
    if (checked == Check::Broken)
        return Attempt::Broken;
    m_connection = HistoryFile::uniqueConnectionName("writer");
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    QSqlError error;
    auto failed = [&](const QSqlError& e) {
        *why = Text(e);
        return HistoryFile::saysBroken(e) ? Attempt::Broken : Attempt::Failed;
    };
    if (!m_db.open())
        return failed(m_db.lastError());
    if (checked == Check::Unknown) {
        const QString check = HistoryFile::pragma(m_db, QStringLiteral("PRAGMA quick_check"), &error);
        if (check.isNull())
            return failed(error);
        if (check != QLatin1String("ok")) {
            *why = QStringLiteral("quick_check: ") + check;
            return Attempt::Broken;
        }
    }
    const QString mode = HistoryFile::pragma(m_db, QStringLiteral("PRAGMA journal_mode = WAL"), &error);
    if (mode.isNull())
        return failed(error);
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *why = QStringLiteral("the journal cannot be a write-ahead log (%1)").arg(mode);
        return Attempt::Failed;
    }
    // NORMAL in WAL mode: a commit survives the process being killed; only a power cut can
    // take the last commits back, never the file's soundness.
    QSqlQuery settings(m_db);
    for (const QString& sql : {QStringLiteral("PRAGMA synchronous = NORMAL"),
                               QStringLiteral("PRAGMA journal_size_limit = %1").arg(journalLimit()),
                               QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(qMax<qint64>(16, journalLimit() / 4096)),
                               QStringLiteral("PRAGMA cache_size = -8192")}) {
        if (!settings.exec(sql))
            return failed(settings.lastError());
    }
    QString schemaError;
    const int version = HistorySchema::versionOf(m_db, &schemaError);
    if (version < 0) {
        *why = schemaError;
        return Attempt::Failed;
    }
    if (version > HistorySchema::currentVersion()) {
        *why = QStringLiteral("%1 was written by a newer version of the program (schema %2, this one knows %3);"
                              " it is left as it is")
                   .arg(Native(m_path))
                   .arg(version)
                   .arg(HistorySchema::currentVersion());
        return Attempt::Newer;
    }
    if (!HistorySchema::migrate(m_db, &schemaError)) {
        *why = schemaError;
        return Attempt::Failed;
    }
    if (!prepareStatements(why))
        return Attempt::Failed;
    return Attempt::Ready;
}

qint64 HistoryStore::fileUsedBytes(QString* why)
{
    // Without auto_vacuum the file never shrinks: pruned pages go on the free list and the
    // next rows take them, so what counts against the bound is the pages in use, and the
    // journal and its index beside the file.
    qint64 values[3] = {};
    const char* pragmas[3] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
    for (int i = 0; i < 3; ++i) {
        QSqlError error;
        const QString value = HistoryFile::pragma(m_db, QString::fromLatin1(pragmas[i]), &error);
        if (value.isNull()) {
            *why = Text(error);
            return -1;
        }
        values[i] = value.toLongLong();
    }
    return (values[0] - values[1]) * values[2] + QFileInfo(m_path + QStringLiteral("-wal")).size()
           + QFileInfo(m_path + QStringLiteral("-shm")).size();
}

qint64 HistoryStore::journalLimit() const
{
    // A tenth of the bound, so that the journal never takes much of it; within SQLite's
    // sensible range.
    const qint64 tenth = m_maxBytes > 0 ? m_maxBytes / 10 : kJournalMost;
    return std::clamp<qint64>(tenth, 512 * 1024, kJournalMost);
}

void HistoryStore::checkpoint()
{
    if (!isOpen() || m_place.isServer())
        return;
    QSqlQuery q(m_db);
    // A journal grown past its limit (a large batch, readers that held the last checkpoint
    // back) is copied into the file and cut back to nothing, readers allowing.
    const bool large = QFileInfo(m_path + QStringLiteral("-wal")).size() > journalLimit();
    q.exec(large ? QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)") : QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}
