/*
 * Files the reports of ended business days from a timer. check() picks the oldest day still open
 * and starts fileDay() on a pool thread; done() books the result, emits a signal and, after a
 * success, calls check() again for the next day. m_job keeps this to one build at a time. The sets
 * of known days are touched on the object's own thread only; the worker is static, gets copies of
 * what it needs and shares just the stop flag.
 */
#include "monitor/report/ReportFiling.h"

#include "report/ReportCsv.h"
#include "report/ReportDayPage.h"
#include "report/ReportPdf.h"
#include "staff/BusinessDay.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <exception>

namespace {

constexpr int kStoreNameMax = 64;
constexpr int kStoreAgainMs = 2000;  // how soon a store not known yet is asked again

// Returns an empty string on success, else the path with the reason. QSaveFile writes to a
// temporary file and puts it in place at commit(), so an early return leaves an existing file as
// it was.
QString WriteCsv(const Report& report, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    if (!WriteReportCsv(file, report) || !file.commit())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
}

QString missingFolderText(const QString& folder)
{
    return QStringLiteral("리포트 폴더가 없습니다: %1").arg(QDir::toNativeSeparators(folder));
}

} // namespace

ReportFiling::ReportFiling(const QString& folder, ReportSource source, int dayStartsAtMinutes, StoreId store,
                           QObject* parent, Clock clock)
    : QObject(parent), m_folder(folder), m_source(std::move(source)), m_dayStartsAt(dayStartsAtMinutes),
      m_store(std::move(store)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      m_timer(new QTimer(this)), m_soon(new QTimer(this)), m_stop(std::make_shared<std::atomic<bool>>(false))
{
    m_timer->setObjectName(QStringLiteral("리포트보관시계"));
    connect(m_timer, &QTimer::timeout, this, &ReportFiling::check);
    m_soon->setSingleShot(true);
    m_soon->setInterval(kStoreAgainMs);
    connect(m_soon, &QTimer::timeout, this, &ReportFiling::check);
}

ReportFiling::~ReportFiling()
{
    *m_stop = true;
    // The flag is set first, then waited on. The worker looks at it through the build's progress
    // callback and once after the build, so files already being written are finished.
    if (m_job)
        m_job->waitForFinished();
}

void ReportFiling::setRecording(bool records)
{
    // Only the change from off to on checks, and only once the timer runs; before that, start()
    // makes the first check itself.
    const bool became = records && !m_recording;
    m_recording = records;
    if (became && m_timer->isActive())
        check();
}

void ReportFiling::start(int everyMs)
{
    // At least 1 ms, because a QTimer with interval 0 fires on every pass of the event loop.
    m_timer->start(std::max(1, everyMs));
    check();
}

QString ReportFiling::safeStoreName(const QString& store)
{
    QString name;
    // " shop.01 " becomes "shop_01". Characters are replaced rather than dropped, so only an empty
    // or blank account ends as "store".
    for (const QChar c : store.trimmed()) {
        if (name.size() >= kStoreNameMax)
            break;
        // Surrogate halves count as not letters: a character beyond the BMP becomes "__".
        name += c.isLetterOrNumber() || c == u'-' ? c : QChar(u'_');
    }
    return name.isEmpty() ? QStringLiteral("store") : name;
}

QDate ReportFiling::dueDay() const
{
    // The clock is set back by the settling time before the day is looked up. With days starting
    // at 06:00, at 06:01 on the 16th the shifted time is 05:59, still the 15th, so the 14th is
    // due; from 06:02 on it is the 15th.
    return BusinessDay(m_dayStartsAt).dayOf(m_clock() - kSettleMs).addDays(-1);
}

// The order is fixed: fileDay() writes the CSV to the first path, the full PDF to the second and
// the summary to the third.
QStringList ReportFiling::pathsOf(const QDate& day) const
{
    const QString stem = safeStoreName(m_store ? m_store() : QString()) + u'_' + day.toString(Qt::ISODate);
    const QDir folder(m_folder);
    // The day's tables, its full report and the day on one page for the wall or the owner.
    return {folder.filePath(stem + QStringLiteral(".csv")), folder.filePath(stem + QStringLiteral(".pdf")),
            folder.filePath(stem + QStringLiteral("_summary.pdf"))};
}

void ReportFiling::check()
{
    if (!m_recording || m_job)
        return;
    if (!m_store || m_store().isEmpty()) {
        // Before the login: looked at again soon, not a minute later.
        if (m_timer->isActive())
            m_soon->start();
        return;
    }
    // The account goes along with the job, so that done() books the result under the one it was
    // started for.
    const QString store = m_store();
    forStore(store);
    // The oldest ended day of the week back that is neither filed nor known to be empty.
    const QDate due = dueDay();
    QDate day;
    QStringList paths;
    // With the 16th due, the loop runs from the 10th to the 16th, seven days with both ends.
    for (QDate d = due.addDays(1 - kLookBackDays); d <= due; d = d.addDays(1)) {
        if (m_settled.contains(d))
            continue;
        const QStringList those = pathsOf(d);
        // All three files must be there. If one is missing, the day is built again and all three
        // are written.
        if (std::all_of(those.begin(), those.end(), [](const QString& path) { return QFileInfo(path).isFile(); })) {
            settle(d, store);
            continue;
        }
        day = d;
        paths = those;
        break;
    }
    // Still invalid when every day looked at is settled.
    if (!day.isValid())
        return;
    // A day already found to hold reports is not built again only to learn the folder is
    // still missing. A day not looked at yet is built first: a day that stored nothing
    // needs no folder.
    if (m_withReports.contains(day) && !QFileInfo(m_folder).isDir()) {
        Q_EMIT failed(day, missingFolderText(m_folder));
        return;
    }
    m_job = new QFutureWatcher<Outcome>(this);
    connect(m_job, &QFutureWatcherBase::finished, this, [this, day, store, paths] {
        const Outcome outcome = m_job->result();
        m_job->deleteLater();
        m_job = nullptr;
        done(day, store, paths, outcome);
    });
    // run() copies its arguments, so the worker does not touch this object's members; the stop
    // flag is shared through its pointer.
    m_job->setFuture(QtConcurrent::run(&ReportFiling::fileDay, m_source, day, m_folder, paths, m_stop));
}

// Runs on the worker thread. A stopped build returns with ok false and no error, a day without
// members with ok and empty both set.
ReportFiling::Outcome ReportFiling::fileDay(const ReportSource& source, const QDate& day, const QString& folder,
                                            const QStringList& paths, const std::shared_ptr<std::atomic<bool>>& stop)
{
    Outcome outcome;
    try {
        ReportRange range;
        range.first = range.last = day;
        const std::optional<Report> report = source(range, [&stop](double) { return !*stop; });
        if (*stop)
            return outcome;
        if (!report) {
            outcome.error = QStringLiteral("기록에서 아무것도 얻지 못했습니다");
            return outcome;
        }
        if (report->members.isEmpty()) {
            outcome.ok = outcome.empty = true;
            return outcome;
        }
        outcome.withReports = true;
        if (!QFileInfo(folder).isDir()) {
            outcome.error = missingFolderText(folder);
            return outcome;
        }
        // Each step runs only if the one before left no error. Files written before a failure
        // stay, but the day counts as unfiled until all three exist. The fixed text covers a PDF
        // writer that fails without giving a reason.
        outcome.error = WriteCsv(*report, paths.at(0));
        if (outcome.error.isEmpty() && !WriteReportPdf(*report, paths.at(1), &outcome.error) && outcome.error.isEmpty())
            outcome.error = QStringLiteral("PDF를 쓸 수 없습니다");
        if (outcome.error.isEmpty() && !WriteDayPagePdf(*report, paths.at(2), &outcome.error) && outcome.error.isEmpty())
            outcome.error = QStringLiteral("PDF를 쓸 수 없습니다");
        outcome.ok = outcome.error.isEmpty();
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.error = QStringLiteral("알 수 없는 오류");
    }
    return outcome;
}

void ReportFiling::forStore(const QString& store)
{
    if (store == m_settledStore)
        return;
    m_settled.clear();
    m_withReports.clear();
    m_settledStore = store;
}

void ReportFiling::settle(const QDate& day, const QString& store)
{
    forStore(store);
    m_settled.insert(day);
}

void ReportFiling::done(const QDate& day, const QString& store, const QStringList& paths, const Outcome& outcome)
{
    if (*m_stop)
        return;
    forStore(store);
    if (outcome.withReports)
        m_withReports.insert(day);
    // The day is left unsettled and check() is not called, so a failure waits for the next timer
    // tick, which picks the same day again before any later one.
    if (!outcome.ok) {
        Q_EMIT failed(day, outcome.error);
        return;
    }
    // Must come before the check() below: an empty day has no files to show for it and would be
    // picked again without end.
    settle(day, store);
    if (outcome.empty)
        Q_EMIT nothingToFile(day);
    else
        Q_EMIT filed(day, paths);
    // The next day missed, if any, follows at once rather than a minute later.
    check();
}
