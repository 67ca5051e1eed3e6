/*
 * Parses the JSON answer and copies the row fields into the session, leaving at the first member
 * that is missing or of an unexpected kind. One helper turns strings and numbers into text, so the
 * service may send either; another tells whether a count is above zero. The checks on the head of
 * the answer come before the first write, so an answer rejected there leaves the session
 * untouched.
 */
#include "login/LoginAnswer.h"

#include "common/TextNumbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <optional>

namespace {

// The text of a string or number member; nothing for a missing member or any other kind.
std::optional<QString> memberText(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers below 2^53 print as plain integers, so 1.0 becomes "1" and can match a
        // comparison with that text.
        if (std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

bool positive(const QString& text)
{
    // A NumberRangeError counts as not positive here, so it ends the reading instead of reaching
    // the caller.
    try {
        return ToInt64(text) > 0;
    } catch (const NumberRangeError&) {
        return false;
    }
}

} // namespace

void ReadLoginAnswer(const QByteArray& body, const QString& cleanedId, Session& session)
{
    // The body is read as UTF-8 text first, so a stray malformed byte inside a string
    // becomes a replacement character instead of spoiling the whole answer.
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject answer = document.object();

    const auto results = memberText(answer, QStringLiteral("results"));
    if (!results)
        return;
    const auto records = memberText(answer, QStringLiteral("records"));
    if (!records)
        return;
    // These two only have to be present; their text is not used.
    if (!memberText(answer, QStringLiteral("msg")) || !memberText(answer, QStringLiteral("serverdate")))
        return;
    if (!positive(*results) || !positive(*records))
        return;

    const QJsonValue rows = answer.value(QStringLiteral("rows"));
    if (!rows.isArray())
        return;
    for (const QJsonValue& element : rows.toArray()) {
        if (!element.isObject())
            return;
        const QJsonObject row = element.toObject();
        session.UserId = cleanedId;
        const std::pair<const char*, QString*> fields[] = {
            {"type21_value1", &session.LoginResult},
            {"type21_value3", &session.ServerHost},
            {"company", &session.CompanyName},
            {"mapApi", &session.MapUrl},
        };
        for (const auto& [name, target] : fields) {
            const auto text = memberText(row, QLatin1String(name));
            if (!text)
                return;
            *target = TrimText(*text);
        }
    }
    // An empty "rows" array also gets here, while a return inside the loop skips this replacement.
    if (session.ServerHost.size() < 7)
        session.ServerHost = QStringLiteral("127.0.0.1");
}
