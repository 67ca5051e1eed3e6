#pragma once
// `ridewatch-history export`: stored positions of a time range as CSV or, for one member,
// GPX, written to standard output or a file while a monitor may be writing the history.

#include <QStringList>

// The exit status: 0 done, 1 the history or the output failed, 2 wrong arguments.
int RunExport(const QStringList& arguments, const QString& defaultDb);
