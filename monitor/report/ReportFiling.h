#pragma once
// The day's report that files itself: when a business day has ended, the monitor that records
// for the store writes that day's CSV and PDF into the report folder, named by the store and
// the day ("store1_2026-12-16.csv" and ".pdf"), each written whole or not at all. The files
// themselves say a day is filed: a monitor started after the moment (or one that took over
// recording) files the ended days of the last week whose files are not there, oldest first
// (a PC off over a weekend files Saturday and Sunday on Monday), and never writes them twice. The report is built and written on a worker thread. A folder that is missing or
// cannot be written is told (failed) and tried again at the next check, every minute.

#include "monitor/report/ReportSource.h"

#include <QDate>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;
template <typename T>
class QFutureWatcher;

class ReportFiling : public QObject {
    Q_OBJECT
public:
    // The present moment, ms since the epoch (UTC).
    using Clock = std::function<qint64()>;
    // The store's account the files are named by (the login ID); empty while not logged in,
    // and nothing is filed until it is known.
    using StoreId = std::function<QString()>;

    // A day is filed this long after its end, so its last reports are stored by then (the
    // writer stores about once a second; an office's recorder, its last batch).
    static constexpr qint64 kSettleMs = 2 * 60'000;
    static constexpr int kCheckEveryMs = 60'000;
    // How far back a monitor looks for ended days not filed yet: the due day and the six before.
    static constexpr int kLookBackDays = 7;

    // folder: where the files go; source: the stored history's reports; dayStartsAtMinutes:
    // where the business day begins; clock: the system's when empty.
    ReportFiling(const QString& folder, ReportSource source, int dayStartsAtMinutes, StoreId store,
                 QObject* parent = nullptr, Clock clock = {});
    // A build or write under way is stopped (a write is finished whole) and waited for.
    ~ReportFiling() override;

    // Whether this monitor records for the store (on an office database, the lease's holder);
    // only then does it file. Becoming the recorder checks at once.
    void setRecording(bool records);
    bool recording() const { return m_recording; }
    // Checks now, then every ms.
    void start(int everyMs = kCheckEveryMs);
    // Files the oldest ended day of the last kLookBackDays whose files are not there yet; once
    // it is filed, the next such day follows.
    void check();
    bool busy() const { return m_job != nullptr; }

    // The last business day that ended kSettleMs or more before now.
    QDate dueDay() const;
    // The day's files in the folder: the CSV, then the PDF.
    QStringList pathsOf(const QDate& day) const;
    // The store's account as a file name's part: letters and digits kept, anything else
    // (separators, dots, spaces, control characters) as "_", at most 64 characters; "store"
    // when nothing is left.
    static QString safeStoreName(const QString& store);

Q_SIGNALS:
    // The day's files were written: paths holds them.
    void filed(const QDate& day, const QStringList& paths);
    // The day stored nothing: no files (and it is not tried again this session).
    void nothingToFile(const QDate& day);
    // Filing the day failed (why says so); it is tried again at the next check.
    void failed(const QDate& day, const QString& why);

private:
    struct Outcome {
        bool ok = false;
        bool empty = false;
        bool withReports = false;  // the day stored reports (whether or not its files were written)
        QString error;
    };
    static Outcome fileDay(const ReportSource& source, const QDate& day, const QString& folder, const QStringList& paths,
                           const std::shared_ptr<std::atomic<bool>>& stop);
    // What is known of days belongs to one store's account: another's starts afresh.
    void forStore(const QString& store);
    // The day needs nothing more for the store: filed, found filed or found empty.
    void settle(const QDate& day, const QString& store);
    void done(const QDate& day, const QString& store, const QStringList& paths, const Outcome& outcome);

    QString m_folder;
    ReportSource m_source;
    int m_dayStartsAt;
    StoreId m_store;
    Clock m_clock;
    bool m_recording = false;
    QSet<QDate> m_settled;  // filed, found filed or found empty this session, for m_settledStore
    QString m_settledStore;
    QSet<QDate> m_withReports;  // days found to hold reports, not filed yet
    QTimer* m_timer;
    QTimer* m_soon;  // the store's account, not known at the last check, asked again
    QFutureWatcher<Outcome>* m_job = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
