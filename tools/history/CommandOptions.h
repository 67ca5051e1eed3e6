#pragma once
// What the commands of ridewatch-history take alike: the members (--phone), the format, the
// history (the file of --db or the office database of --database), the output (--out),
// --help, and the command's own word; each command adds its range (--from, --to) and reads
// its own values.

#include "history/core/HistoryPlace.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct CommandOptions {
    CommandOptions(const QString& formats, const QString& defaultDb);

    QCommandLineOption phone;
    QCommandLineOption format;
    QCommandLineOption db;
    QCommandLineOption database;
    QCommandLineOption out;
};

// Parses the arguments with the options given and --help. A status to give back when the
// command is not to run (wrong arguments, or --help printed); nothing when it is.
// strayText: what is said when anything but the command's word stands among the arguments.
std::optional<int> ParseArguments(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                  const QList<QCommandLineOption>& options,
                                  const QList<const QCommandLineOption*>& required, const QString& strayText);
// The same with the common options added to the command's own.
std::optional<int> ParseCommand(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                const QList<QCommandLineOption>& own, const CommandOptions& common,
                                const QList<const QCommandLineOption*>& required, const QString& strayText);
// The --phone values, trimmed, without blanks or repeats.
QStringList PhonesOf(const QCommandLineParser& parser, const CommandOptions& common);
// The history a reading command reads: the office database of --database, the file of --db,
// or defaultDb. A status to give back when it cannot be chosen (both given, or a database
// that cannot be used); nothing when *place is set.
std::optional<int> ChooseHistory(const QCommandLineParser& parser, const CommandOptions& common,
                                 const QString& defaultDb, HistoryPlace* place);
