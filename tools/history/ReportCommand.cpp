/*
 * Works out which business days, members and format a report is asked for, has ReportBuilder make
 * the report from the history, and writes it. RunReport() checks the options and how they go
 * together before the history is chosen. The built report then takes one of two ways out: CSV and
 * JSON go through a CommandOutput, while PDF goes through WritePdf(), whose writer takes a file
 * path. ReportWantsPdf() stands apart: it looks at the raw arguments, so that the kind of
 * application object can be settled before the command runs.
 */
#include "ReportCommand.h"

#include "CommandOptions.h"
#include "CommandOutput.h"

#include "report/ReportBuilder.h"
#include "report/ReportCsv.h"
#include "report/ReportDayPage.h"
#include "report/ReportJson.h"
#include "report/ReportPdf.h"
#include "report/ReportPeriod.h"
#include "staff/TrackRules.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

const QString kFormats = QStringLiteral("csv, json or pdf");

// yyyy-MM-dd and nothing else: Qt's date reader takes more than people mean.
std::optional<QDate> ParseDay(const QString& text)
{
    // The shape is checked before Qt reads the text, so "2024-5-1" is refused.
    static const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    const QString t = text.trimmed();
    if (!shape.match(t).hasMatch())
        return std::nullopt;
    // The shape alone lets 30 February through; QDate reads that as an invalid date, and nothing
    // is given back.
    const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

using PdfWriter = bool (*)(const Report&, const QString&, QString*);

// The PDF writer writes a file of its own, whole or not at all; for standard output it
// writes one in a temporary folder, which is then copied out.
int WritePdf(const Report& report, const QString& path, PdfWriter write)
{
    QString error;
    if (!path.isEmpty()) {
        if (!write(report, path, &error))
            return Complain(QStringLiteral("cannot write the report: %1").arg(error), kFailed);
        return kDone;
    }
    // The folder is deleted with its contents when the function returns, on failures too, so the
    // PDF is copied out before that.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    QFile pdf(file);
    // The order counts: the writer runs only in a folder that exists, and the file is opened only
    // once it is written.
    if (!dir.isValid() || !write(report, file, &error) || !pdf.open(QIODevice::ReadOnly))
        return Complain(QStringLiteral("writing the report failed: %1").arg(error.isEmpty() ? pdf.errorString() : error),
                        kFailed);
    CommandOutput output{QString()};
    const QByteArray bytes = pdf.readAll();
    // A short write counts as a failure, since a PDF that is cut off is of no use. Bytes still
    // buffered may fail as late as close(), so its result is checked as well.
    if (output.device().write(bytes) != bytes.size() || !output.close())
        return Complain(QStringLiteral("writing the report failed: %1").arg(output.errorText()), kFailed);
    return kDone;
}

}  // namespace

// Two spellings are looked for: "--format=pdf" as one argument, and "--format" followed by "pdf"
// as two, with pdf in upper or lower case, as RunReport() lower-cases the value too. The last
// argument has no follower, hence the bound on i + 1.
bool ReportWantsPdf(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a.compare(QLatin1String("--format=pdf"), Qt::CaseInsensitive) == 0)
            return true;
        if (a == QLatin1String("--format") && i + 1 < arguments.size()
            && arguments.at(i + 1).compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int RunReport(const QStringList& arguments, const QString& defaultDb, const AppConfig& config)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the report over stored business days: each member's rounds, distance, time riding, standing, at the "
        "store and quiet, top speed and overspeeds, the totals and every round, judged by the live list's rules with "
        "the settings of ridewatch.conf.\n"
        "Days: yyyy-MM-dd, business days (from day_starts_at to the same time the next day)."));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("The first business day (with --period: a day of the period)."),
                                  QStringLiteral("day"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("The last business day (default: --from)."),
                                QStringLiteral("day"));
    const QCommandLineOption period(
        QStringLiteral("period"),
        QStringLiteral("day, week (Monday to Sunday) or month: the one that holds --from, with the one before to compare."),
        QStringLiteral("period"));
    const QCommandLineOption compare(QStringLiteral("compare"),
                                     QStringLiteral("Compare --from to --to with as many days just before."));
    const QCommandLineOption dayPage(QStringLiteral("day-page"),
                                     QStringLiteral("With --format pdf: the day of --from on one page, at a glance."));
    const CommandOptions common(kFormats, defaultDb);
    if (const std::optional<int> status =
            ParseCommand(parser, arguments, QStringLiteral("report"), {from, to, period, compare, dayPage}, common,
                         {&from, &common.format}, QStringLiteral("report takes no argument but its options (see --help)")))
        return *status;
    // Stays empty without --period; the range is then made of --from and --to. A word that matches
    // none of the three names is refused.
    std::optional<PeriodKind> kindOfPeriod;
    if (parser.isSet(period)) {
        const QString word = parser.value(period).trimmed().toLower();
        for (const PeriodKind k : {PeriodKind::Day, PeriodKind::Week, PeriodKind::Month})
            if (word == PeriodKindName(k))
                kindOfPeriod = k;
        if (!kindOfPeriod)
            return Complain(QStringLiteral("--period is day, week or month, not \"%1\"").arg(parser.value(period)),
                            kWrongArguments);
        if (parser.isSet(to))
            return Complain(QStringLiteral("--period takes no --to: the period holds --from"), kWrongArguments);
    }
    std::optional<QDate> first = ParseDay(parser.value(from));
    // Without --to the range is one day. A bad --from then spoils both values, but the loop below
    // meets --from first and names that.
    std::optional<QDate> last = parser.isSet(to) ? ParseDay(parser.value(to)) : first;
    for (const auto& [value, option] : {std::pair{first, &from}, std::pair{last, &to}})
        if (!value)
            return Complain(QStringLiteral("--%1 \"%2\" is not a day: give yyyy-MM-dd")
                                .arg(option->names().constFirst(), parser.value(*option)),
                            kWrongArguments);
    if (*last < *first)
        return Complain(QStringLiteral("--to is before --from"), kWrongArguments);
    const QString kind = parser.value(common.format).toLower();
    if (kind != QLatin1String("csv") && kind != QLatin1String("json") && kind != QLatin1String("pdf"))
        return Complain(QStringLiteral("--format is %1, not \"%2\"").arg(kFormats, parser.value(common.format)),
                        kWrongArguments);
    // --to is let through when it equals --from, as the range is still one day; --period is
    // refused here even when it is day.
    if (parser.isSet(dayPage) && (kind != QLatin1String("pdf") || parser.isSet(period) || *last != *first))
        return Complain(QStringLiteral("--day-page is one day's PDF: give --format pdf and --from alone"), kWrongArguments);
    const QStringList phones = PhonesOf(parser, common);

    HistoryPlace place;
    if (const std::optional<int> status = ChooseHistory(parser, common, defaultDb, &place))
        return *status;
    // This range keeps the days as given. With --period it is replaced as a whole, and as
    // PeriodOf() is not told the members, they are put in again. A Wednesday as --from with week
    // stands for that week's Monday to Sunday.
    ReportRange range{*first, *last, phones, PeriodKind::Days, parser.isSet(compare)};
    if (kindOfPeriod) {
        range = PeriodOf(*kindOfPeriod, *first);
        range.phones = phones;
        // A day is the day's report as it always was; a week or a month is weighed against the one before.
        range.compare = *kindOfPeriod != PeriodKind::Day || parser.isSet(compare);
    }
    ReportBuilder builder(place, TrackRulesOf(config));
    const std::optional<Report> report = builder.build(range);
    if (!report)
        return Complain(builder.errorText(), kFailed);
    // Comes ahead of the CommandOutput below, so that the PDF writer alone writes to the path of
    // --out.
    if (kind == QLatin1String("pdf"))
        return WritePdf(*report, parser.value(common.out), parser.isSet(dayPage) ? WriteDayPagePdf : WriteReportPdf);

    CommandOutput output(parser.value(common.out));
    if (!output.isOpen())
        return Complain(QStringLiteral("cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(parser.value(common.out)), output.errorText()),
                        kFailed);
    const bool written = kind == QLatin1String("csv") ? WriteReportCsv(output.device(), *report)
                                                      : WriteReportJson(output.device(), *report);
    // A failed write skips close(), so an earlier file under that name stays as it was.
    if (!written || !output.close())
        return Complain(QStringLiteral("writing the report failed: %1").arg(output.errorText()), kFailed);
    return kDone;
}
