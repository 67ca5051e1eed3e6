#pragma once
// What the commands of ridewatch-history take alike: the members (--phone), the format, the
// history file (--db), the output (--out), --help, and the command's own word; each command
// adds its range (--from, --to) and reads its own values.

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
    QCommandLineOption out;
};

// Parses the arguments with the options given and the common ones. A status to give back
// when the command is not to run (wrong arguments, or --help printed); nothing when it is.
// strayText: what is said when anything but the command's word stands among the arguments.
std::optional<int> ParseCommand(QCommandLineParser& parser, const QStringList& arguments, const QString& command,
                                const QList<QCommandLineOption>& own, const CommandOptions& common,
                                const QList<const QCommandLineOption*>& required, const QString& strayText);
