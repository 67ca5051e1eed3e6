#include "store/Dmf.h"

#include "common/QueryLog.h"
#include "store/SetupTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

const QString kConnection = QStringLiteral("MEMORY");

// One in-memory database for the whole program; a second data module (in tests) shares it.
void OpenMemoryDatabase()
{
    QSqlDatabase db = QSqlDatabase::contains(kConnection)
        ? QSqlDatabase::database(kConnection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    if (db.isOpen())
        return;
    db.setDatabaseName(QStringLiteral(":memory:"));
    // Table files are attached through "file:" addresses, so that they open read-only.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    if (!db.open())
        return;  // every later statement reports the failure
    // Text is compared case-sensitively everywhere, LIKE included.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA case_sensitive_like = ON"));
}

}  // namespace

Tdmf::Tdmf(const QString& programDir, QObject* parent)
    : Tdmf(programDir, QStringList{programDir}, parent)
{
}

Tdmf::Tdmf(const QString& settingsDir, const QStringList& tableDirs, QObject* parent)
    : QObject(parent), m_settingsDir(settingsDir), m_tableDirs(tableDirs)
{
    OpenMemoryDatabase();
    m_setup = std::make_unique<SetupTable>();
    SQLMTSetup = m_setup.get();
}

Tdmf::~Tdmf() = default;

void Tdmf::DataModuleCreate()
{
    m_open = false;
    IniRead();
    DefineTables();
    ImportToBin();
    m_open = true;
}

void Tdmf::MarkAllStaffDisconnected()
{
    QSqlQuery query = MemoryQuery();
    query.exec(QStringLiteral("UPDATE OFFICEMAN SET 접속여부 = '0'"));
}
