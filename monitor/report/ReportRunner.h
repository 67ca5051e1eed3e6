#pragma once
// Builds the report window's reports on a worker thread, one at a time that counts: a new
// request stops the one running (its progress hears false) and only the newest's outcome is
// told. Says "slow" once a build has run longer than slowAfterMs, so the window shows its
// progress only when there is something to wait for.

#include "monitor/report/ReportSource.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;
template <typename T>
class QFutureWatcher;

class ReportRunner : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        std::optional<Report> report;  // empty: stopped, or error says why not
        QString error;
    };

    explicit ReportRunner(ReportSource source, QObject* parent = nullptr, int slowAfterMs = 300);
    // Stops what runs and waits for it: the source may hold what its creator owns.
    ~ReportRunner() override;

    void start(const ReportRange& range);
    bool running() const { return m_current != nullptr; }

Q_SIGNALS:
    void slow();
    void progressed(double done);
    void built(std::shared_ptr<const Report> report);
    void failed(const QString& text);

private:
    void finished(QFutureWatcher<Outcome>* watcher);

    ReportSource m_source;
    QTimer* m_slow;
    QFutureWatcher<Outcome>* m_current = nullptr;
};
