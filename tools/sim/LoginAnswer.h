#pragma once
// The web service's answer to a login request: checks the request's keys and the account
// and builds the JSON answer the monitor reads.

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

struct LoginSettings {
    qint64 dateOffset = 0;
    QDate today;                               // the date key2 is judged by; invalid: the current one
    QList<QPair<QString, QString>> accounts;   // ID, password; compared exactly
    QString serverHost;
    QString company;
    QString mapUrl;
};

// The verdict the answer's row carries; Refused and Admitted still have one row, BadKeys none.
enum class LoginVerdict { BadKeys, Refused, Admitted };

// form: the request's fields; today: the service's local date.
LoginVerdict JudgeLogin(const LoginSettings& settings, const QHash<QString, QString>& form, const QDate& today);

// The JSON text of the answer for that verdict.
QByteArray LoginAnswerJson(const LoginSettings& settings, LoginVerdict verdict, const QDateTime& now);
