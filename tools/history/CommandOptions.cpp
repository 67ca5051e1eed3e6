/*
 * Turns a command's arguments into checked options, a list of telephone numbers and the place to
 * read history from. A CommandOptions object is made first, ParseCommand adds its options to the
 * command's own and parses, and only then can PhonesOf and ChooseHistory ask the same parser for
 * values. The functions that return an optional int share one rule: a value means the command ends
 * with that code, nullopt means it goes on.
 */
#include "CommandOptions.h"

#include "CommandOutput.h"

#include "history/office/HistoryServer.h"

#include <cstdio>

// defaultDb only goes into the help text here, and the option itself gets no default value.
// ChooseHistory must be given the same path, or the help names the wrong file.
CommandOptions::CommandOptions(const QString& formats, const QString& defaultDb)
    : phone(QStringLiteral("phone"), QStringLiteral("A member's telephone number; repeat for several. All when absent."),
            QStringLiteral("phone")),
      format(QStringLiteral("format"), formats + u'.', QStringLiteral("format")),
      db(QStringLiteral("db"), QStringLiteral("The history file (default: %1).").arg(defaultDb), QStringLiteral("path")),
      database(QStringLiteral("database"),
               QStringLiteral("The office's PostgreSQL database instead of a file: a libpq connection string or URI, "
                              "without a password (libpq takes it from ~/.pgpass or PGPASSWORD). A store's role reads "
                              "its own store's rows."),
               QStringLiteral("url")),
      out(QStringLiteral("out"), QStringLiteral("Write to this file instead of standard output."), QStringLiteral("file"))
{
}

std::optional<int> ParseArguments(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                  const QList<QCommandLineOption>& options,
                                  const QList<const QCommandLineOption*>& required, const QString& strayText)
{
    parser.addOptions(options);
    parser.addHelpOption();
    parser.addPositionalArgument(command, QStringLiteral("The command."));
    if (!parser.parse(arguments))
        return Complain(parser.errorText(), kWrongArguments);
    // Help is answered before the checks below, so --help works without the command word or the
    // required options.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kDone;
    }
    // The list must equal the command alone: a missing word, a different one or an extra one all
    // end here.
    if (parser.positionalArguments() != QStringList{command})
        return Complain(strayText, kWrongArguments);
    for (const QCommandLineOption* option : required)
        if (!parser.isSet(*option))
            return Complain(QStringLiteral("--%1 is required").arg(option->names().constFirst()), kWrongArguments);
    return std::nullopt;
}

std::optional<int> ParseCommand(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                const QList<QCommandLineOption>& own, const CommandOptions& common,
                                const QList<const QCommandLineOption*>& required, const QString& strayText)
{
    // The parser keeps copies and looks options up by name, so pointers in required may refer to
    // the originals in own or common.
    return ParseArguments(parser, arguments, command,
                          own + QList<QCommandLineOption>{common.phone, common.format, common.db, common.database,
                                                          common.out},
                          required, strayText);
}

QStringList PhonesOf(const QCommandLineParser& parser, const CommandOptions& common)
{
    QStringList phones = parser.values(common.phone);
    for (QString& p : phones)
        p = p.trimmed();
    // Trimming comes first, so that blanks count as empty and "010-1 " and "010-1" become one
    // entry. The order of first appearance stays.
    phones.removeAll(QString());
    phones.removeDuplicates();
    return phones;
}

// Sets *place only when it returns nullopt; after a complaint it is untouched.
std::optional<int> ChooseHistory(const QCommandLineParser& parser, const CommandOptions& common,
                                 const QString& defaultDb, HistoryPlace* place)
{
    if (!parser.isSet(common.database)) {
        *place = parser.isSet(common.db) ? parser.value(common.db) : defaultDb;
        return std::nullopt;
    }
    if (parser.isSet(common.db))
        return Complain(QStringLiteral("--db and --database name two histories: give one"), kWrongArguments);
    const QString database = parser.value(common.database);
    if (const QString problem = HistoryServer::problemWith(database, QStringLiteral("--database")); !problem.isEmpty())
        return Complain(problem, kWrongArguments);
    // The reader sees what the role it logs in as may see: a store's role its own store's
    // rows, the office's administrator every store's.
    *place = HistoryPlace::onServer(database, QString());
    return std::nullopt;
}
