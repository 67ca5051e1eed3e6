/*
 * Looks up the settings row by its key, then runs an update or an insert through the same query
 * object, depending on whether the row was found.
 */
#include "login/CompanySettings.h"

#include "common/QueryLog.h"

void StoreCompanySettings(const Session& session)
{
    const QString key = QStringLiteral("기본설정");
    QSqlQuery query = MemoryQuery();
    const QString select = QStringLiteral("SELECT 구분 FROM SETUP WHERE 구분 = ?");
    const bool exists = OpenQuery(query, select, QStringLiteral("LoadSetup-1"), {key});
    // The lookup is finished first because the same query object runs the write below.
    query.finish();

    QString statement;
    QVariantList values;
    if (exists) {
        statement = QStringLiteral("UPDATE SETUP SET 값1 = ?, 값2 = ?, 값3 = ?, 값4 = ?, 값11 = ? WHERE 구분 = ?");
        // Values bind by position, so the key comes last here but first in the insert.
        values = {session.UserId, session.UserId, session.CompanyName, session.ServerHost, session.MapUrl, key};
    } else {
        statement = QStringLiteral("INSERT INTO SETUP (구분, 값1, 값2, 값3, 값4, 값11) VALUES (?, ?, ?, ?, ?, ?)");
        values = {key, session.UserId, QString(""), session.CompanyName, session.ServerHost, session.MapUrl};
    }
    ExecQuery(query, statement, QStringLiteral("SaveSetup:"), values);
    query.finish();
}
