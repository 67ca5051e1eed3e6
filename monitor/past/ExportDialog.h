#pragma once
// "내보내기": the operator picks a time range, every member or some, CSV or GPX (one member)
// and a file; the export runs on a thread of its own with its own reader of the history, so
// the window goes on while it writes. Every control carries an objectName for tests.

#include "history/core/HistoryPlace.h"
#include "monitor/past/ExportJob.h"

#include <QDateTime>
#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // now: the end of the default range (the last two hours); the current time when invalid.
    explicit ExportDialog(const HistoryPlace& historyFile, QWidget* parent = nullptr, const QDateTime& now = {});
    ~ExportDialog() override;

    // The file name offered for a format at a moment: ridewatch-2026-12-16-1420.csv.
    static QString defaultFileName(const QDateTime& at, ExportRequest::Format format);

    // Reads the members that have points in the chosen range into the list again.
    void reloadMembers();
    // Starts the export as the controls say; a refusal or the outcome shows in 'message'.
    void startExport();
    bool running() const { return m_running; }

    QDateTimeEdit* fromEdit = nullptr;
    QDateTimeEdit* toEdit = nullptr;
    QRadioButton* allMembers = nullptr;
    QRadioButton* chosenMembers = nullptr;
    QListWidget* memberList = nullptr;
    QComboBox* formatBox = nullptr;
    QLineEdit* fileEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QLabel* message = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* closeButton = nullptr;

Q_SIGNALS:
    // The export ended: ok with the rows written, or the message shown.
    void exportFinished(bool ok, qint64 rows, const QString& text);

public:
    void reject() override;

private:
    ExportRequest::Format format() const;
    QStringList checkedPhones() const;
    // Why the controls cannot export as they stand; empty when they can.
    QString refusal() const;
    void updateState();
    void formatChanged();
    void browse();
    void showMessage(const QString& text, bool error);
    void exportDone(const ExportOutcome& outcome, const QString& target);

    HistoryPlace m_historyFile;
    bool m_running = false;
};
