/*
 * Judges a login form and builds the JSON answer in two separate steps, with the verdict as the
 * only link between them. The current date and time come in as arguments, so the same input gives
 * the same result.
 */
#include "LoginAnswer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The keys are checked before the account, so a request with wrong keys learns nothing about ID or
// password. The offset is added to the number, not to the calendar, so the expected key2 need not
// read as a date.
LoginVerdict JudgeLogin(const LoginSettings& settings, const QHash<QString, QString>& form, const QDate& today)
{
    // key2 is today's date read as the number YYYYMMDD, plus the offset both sides know.
    const qint64 expectedKey2 = today.toString(QStringLiteral("yyyyMMdd")).toLongLong() + settings.dateOffset;
    // A missing or non-numeric key2 fails the conversion and counts as a bad key.
    bool numeric = false;
    const qint64 key2 = form.value(QStringLiteral("key2")).toLongLong(&numeric);
    if (form.value(QStringLiteral("key1")) != QLatin1String("companyload") || !numeric || key2 != expectedKey2)
        return LoginVerdict::BadKeys;

    const QString id = form.value(QStringLiteral("param1"));
    const QString password = form.value(QStringLiteral("param2"));
    for (const auto& account : settings.accounts) {
        if (account.first == id && account.second == password)
            return LoginVerdict::Admitted;
    }
    return LoginVerdict::Refused;
}

// A refused login still answers "1" and "ok", because the request itself was valid; the row's
// type21_value1 tells "1" for admitted from "2" for refused. Bad keys give "0" and an empty rows
// array.
QByteArray LoginAnswerJson(const LoginSettings& settings, LoginVerdict verdict, const QDateTime& now)
{
    QJsonObject answer;
    const bool hasRow = verdict != LoginVerdict::BadKeys;
    answer.insert(QStringLiteral("results"), hasRow ? QStringLiteral("1") : QStringLiteral("0"));
    answer.insert(QStringLiteral("records"), hasRow ? QStringLiteral("1") : QStringLiteral("0"));
    answer.insert(QStringLiteral("msg"), hasRow ? QStringLiteral("ok") : QStringLiteral("invalid key"));
    answer.insert(QStringLiteral("serverdate"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    QJsonArray rows;
    if (verdict == LoginVerdict::Admitted) {
        rows.append(QJsonObject{
            {QStringLiteral("type21_value1"), QStringLiteral("1")},
            {QStringLiteral("type21_value3"), settings.serverHost},
            {QStringLiteral("company"), settings.company},
            {QStringLiteral("mapApi"), settings.mapUrl},
        });
    } else if (verdict == LoginVerdict::Refused) {
        // A refused row names nothing of the company.
        rows.append(QJsonObject{
            {QStringLiteral("type21_value1"), QStringLiteral("2")},
            {QStringLiteral("type21_value3"), QString()},
            {QStringLiteral("company"), QString()},
            {QStringLiteral("mapApi"), QString()},
        });
    }
    answer.insert(QStringLiteral("rows"), rows);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}
