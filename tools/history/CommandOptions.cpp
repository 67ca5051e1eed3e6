#include "CommandOptions.h"

#include "CommandOutput.h"

#include <cstdio>

CommandOptions::CommandOptions(const QString& formats, const QString& defaultDb)
    : phone(QStringLiteral("phone"), QStringLiteral("A member's telephone number; repeat for several. All when absent."),
            QStringLiteral("phone")),
      format(QStringLiteral("format"), formats + u'.', QStringLiteral("format")),
      db(QStringLiteral("db"), QStringLiteral("The history file (default: %1).").arg(defaultDb), QStringLiteral("path")),
      out(QStringLiteral("out"), QStringLiteral("Write to this file instead of standard output."), QStringLiteral("file"))
{
}

std::optional<int> ParseCommand(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                const QList<QCommandLineOption>& own, const CommandOptions& common,
                                const QList<const QCommandLineOption*>& required, const QString& strayText)
{
    parser.addOptions(own + QList<QCommandLineOption>{common.phone, common.format, common.db, common.out});
    parser.addHelpOption();
    parser.addPositionalArgument(command, QStringLiteral("The command."));
    if (!parser.parse(arguments))
        return Complain(parser.errorText(), kWrongArguments);
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kDone;
    }
    if (parser.positionalArguments() != QStringList{command})
        return Complain(strayText, kWrongArguments);
    for (const QCommandLineOption* option : required)
        if (!parser.isSet(*option))
            return Complain(QStringLiteral("--%1 is required").arg(option->names().constFirst()), kWrongArguments);
    return std::nullopt;
}
