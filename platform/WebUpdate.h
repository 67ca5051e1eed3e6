#pragma once
// The automatic-update component: fetches the update description from the web service host
// over HTTPS, reports the outcome as a status, and when a newer version is found checks the
// description's Ed25519 signature (which covers version, path, size and SHA-256), downloads
// the package, checks its size and SHA-256 and hands both to the installer ridewatch-update
// (the description as the canonical text of the checked values, never the text as served),
// which checks them again and replaces the program's files once the monitor has closed.
// Both answers are bounded in size and in total time, since the check holds up the start-up:
// a breach counts as a failed connection.

#include "common/AppConfig.h"
#include "platform/UpdateDescription.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QFile;

// Total time limits of the check's two exchanges, each from the request to the last byte.
struct UpdateDeadlines {
    int descriptionMs = 20000;
    // The package gets this long plus one second for every downloadFloorBytesPerSecond it
    // announces: a slow but steady link still finishes, a trickle does not hold the start-up
    // for ever.
    int downloadBaseMs = 30000;
    qint64 downloadFloorBytesPerSecond = 64 * 1024;

    int downloadMs(qint64 announcedBytes) const;
};

class WebUpdate : public QObject {
    Q_OBJECT
public:
    // Status codes carried by status(): the caller decides on these four alone.
    enum StatusCode {
        InfoStatus = 0,         // informational: the check goes on or ends without an outcome
        ConnectFailed = 1,      // host unreachable, or a system error (also: update refused)
        ControlFileMissing = 2, // no description file (HTTP 404 or an empty answer)
        NoNewVersion = 4,
        NewVersionFound = 5,
    };

    static constexpr int DefaultTimeoutMs = 5000;
    static constexpr auto DescriptionPath = "/smartupdate/ridewatch/ridewatch.inf";
    // A description is a few hundred bytes; a longer answer is not one, and is not read on.
    static constexpr qint64 MaxDescriptionBytes = UpdateDescription::MaxBytes;

    // currentVersion is the running program's file version, a.b.c.d; timeoutMs bounds each
    // request's silence, deadlines each exchange as a whole.
    WebUpdate(const AppConfig& config, const QString& programDir, const QString& currentVersion,
              int timeoutMs = DefaultTimeoutMs, UpdateDeadlines deadlines = {}, QObject* parent = nullptr);
    ~WebUpdate() override;

    // Runs the whole check on the calling thread (a local event loop; each request bounded by
    // the time-out) and reports through the signals below before it returns.
    void DoUpdate();

    // The installer started for a verified package; by default ridewatch-update in the
    // program's folder.
    void setInstallerPath(const QString& path) { m_installerPath = path; }
    QString installerPath() const { return m_installerPath; }

signals:
    void status(const QString& text, int code, int errorCode);
    void fileProgress(const QString& fileName, qint64 position, qint64 size);
    // allow is true on entry; a handler may clear it to keep the program running.
    void appRestart(bool* allow);
    // The installer is running and waits for this process to end.
    void appDoClose();

private:
    QNetworkRequest requestFor(const QString& path) const;
    void reportTransferFailure(QNetworkReply* reply);
    void fail(const QString& reason, int errorCode = 0);
    // Downloads into `file` and checks it; on failure returns the reason.
    QString download(const UpdateDescription& d, QFile& file);
    QString verify(const UpdateDescription& d, QFile& file);
    bool startInstaller(const QString& descriptionPath, const QString& packagePath);

    int m_timeoutMs;
    UpdateDeadlines m_deadlines;
    AppConfig m_config;
    QString m_programDir;
    QString m_currentVersion;
    QString m_installerPath;
    QNetworkAccessManager* m_network = nullptr;
};
