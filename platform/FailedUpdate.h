#pragma once
// The version whose install failed, kept in a small file beside the program
// (ridewatch-update.failed), so the monitor does not fetch and hand over the same package
// again after every start. The installer writes it; a successful install removes it.

#include "platform/UpdateDescription.h"

#include <optional>

namespace FailedUpdate {

QString filePath(const QString& programDir);
// The recorded version; nothing when there is no file or it holds no a.b.c.d.
std::optional<FileVersion> read(const QString& programDir);
bool write(const QString& programDir, const QString& version);
void clear(const QString& programDir);

} // namespace FailedUpdate
