#pragma once
// The HTTP form-post client of the login dialog: one synchronous POST to the web service's
// login endpoint, over HTTPS (certificate checked against the system's and the configured
// authorities) or plain HTTP, with the system's proxy and a time limit on every wait. The
// answer is bounded in size and the whole exchange in time; a breach is a transport failure.

#include "common/AppConfig.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

struct PostResult {
    // The exchange never got an answer: the host could not be resolved or reached, a time
    // limit passed, the secure channel failed, or the connection broke before the answer.
    bool transportFailed = false;
    QString errorText;   // the system's description of a transport failure
    QByteArray body;     // what arrived of the answer's body, whatever its status code
};

class Authenticator : public QObject {
    Q_OBJECT
public:
    static QString path() { return QStringLiteral("/app.jobproj/app.ridewatch/app.ridewatch.load.asp"); }

    explicit Authenticator(const AppConfig& config, QObject* parent = nullptr);

    QUrl endpoint(bool secure) const;
    // Runs the exchange to its end in a local event loop and returns what came back.
    PostResult post(const QByteArray& formBody, bool secure);

    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The whole exchange, from sending to the last byte of the answer, ends within this.
    int deadlineMs() const { return m_deadlineMs; }
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }

    // A login answer is a few hundred bytes; anything past this is not one.
    static constexpr qint64 MaxAnswerBytes = 1024 * 1024;

private:
    const AppConfig& m_config;
    QNetworkAccessManager* m_manager;
    int m_timeoutMs = 5000;
    int m_deadlineMs = 20000;
};
