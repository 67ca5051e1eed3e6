/*
 * Turns the arguments of the export command into a time range, a format and a list of members,
 * then reads the positions from the history and writes them out. Arguments are judged before the
 * history is opened, and the output is opened last, so an early failure leaves no output behind.
 * CSV rows go from reader to writer one at a time, while GPX rows are gathered first.
 */
#include "ExportCommand.h"

#include "CommandOptions.h"
#include "CommandOutput.h"
#include "TimeArgument.h"

#include "history/core/HistoryExport.h"
#include "history/core/HistoryReader.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

int RunExport(const QStringList& arguments, const QString& defaultDb)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes stored staff positions between two times as CSV (all or some members) or GPX (one member).\n"
        "Times: local \"yyyy-MM-dd HH:mm[:ss]\" or ISO 8601 with an offset (2024-05-01T14:20:00+09:00); both ends "
        "are included."));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Start of the range."), QStringLiteral("time"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("End of the range."), QStringLiteral("time"));
    const CommandOptions common(QStringLiteral("csv or gpx"), defaultDb);
    if (const std::optional<int> status =
            ParseCommand(parser, arguments, QStringLiteral("export"), {from, to}, common, {&from, &to, &common.format},
                         QStringLiteral("the commands are \"export\", \"report\" and \"office-setup\" (see --help)")))
        return *status;
    const std::optional<qint64> fromT = ParseTimeArgument(parser.value(from));
    const std::optional<qint64> toT = ParseTimeArgument(parser.value(to));
    // --from is looked at first, so when both are wrong the message names --from and quotes what
    // was typed.
    for (const auto& [value, option] : {std::pair{fromT, &from}, std::pair{toT, &to}})
        if (!value)
            return Complain(QStringLiteral("--%1 \"%2\" is not a time: give yyyy-MM-dd HH:mm[:ss] or ISO 8601 with an "
                                           "offset")
                                .arg(option->names().constFirst(), parser.value(*option)),
                            kWrongArguments);
    if (*fromT > *toT)
        return Complain(QStringLiteral("--from is after --to"), kWrongArguments);
    const QString kind = parser.value(common.format).toLower();
    if (kind != QLatin1String("csv") && kind != QLatin1String("gpx"))
        return Complain(QStringLiteral("--format is csv or gpx, not \"%1\"").arg(parser.value(common.format)),
                        kWrongArguments);
    // Blanks and repeats are already dropped here, so the same number given twice still counts as
    // one member for gpx.
    const QStringList phones = PhonesOf(parser, common);
    if (kind == QLatin1String("gpx") && phones.size() != 1)
        return Complain(QStringLiteral("gpx is one member's track: give exactly one --phone"), kWrongArguments);

    HistoryPlace place;
    if (const std::optional<int> status = ChooseHistory(parser, common, defaultDb, &place))
        return *status;
    HistoryReader reader(place);
    if (!reader.open())
        return Complain(reader.errorText(), kFailed);
    CommandOutput output(parser.value(common.out));
    if (!output.isOpen())
        return Complain(QStringLiteral("cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(parser.value(common.out)), output.errorText()),
                        kFailed);

    bool written = false;
    if (kind == QLatin1String("csv")) {
        CsvWriter csv(output.device());
        // Each row is written as it is read, so this function does not hold the range in memory.
        // If reading fails midway, returning without close() discards the unfinished file and
        // leaves an earlier one as it was.
        if (!reader.positions(*fromT, *toT, phones, [&](const PositionReport& row) { csv.write(row); }))
            return Complain(reader.errorText(), kFailed);
        written = csv.ok();
    } else {
        // This form returns just the rows, so an empty list may mean no positions or a failure;
        // the error text tells them apart.
        const QList<PositionReport> rows = reader.positions(*fromT, *toT, phones);
        if (!reader.errorText().isEmpty())
            return Complain(reader.errorText(), kFailed);
        // The track carries the member's latest name in the range.
        written = WriteGpx(output.device(), rows.isEmpty() ? phones.constFirst() : rows.constLast().name, rows);
    }
    // After a failed write close() is not called, so the named file is not replaced.
    if (!written || !output.close())
        return Complain(QStringLiteral("writing the export failed: %1").arg(output.errorText()), kFailed);
    return kDone;
}
