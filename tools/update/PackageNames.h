#pragma once
// Names an update package may not carry. The site's own files beside the program (its
// settings, the operator's state, the log, the table files, the history, the mark of an
// installed folder) belong to the site, not to a release: a package replacing them could
// swap the signing key or switch updates off. The update's bookkeeping names are the swap's
// own: a member named like them would be taken for a journal, a lock or a kept old file.

#include <QString>

// Why the member at rel (a path below the package's root, a folder's or a file's) may not be
// installed; empty when it may. Names are compared without regard to letter case. The site's
// files are refused at the top of the folder, where they live; the bookkeeping names in every
// path segment, for files and folders alike, since a kept ".old" file sits beside its file at
// any depth.
QString ReservedMemberReason(const QString& rel);
