#pragma once
// How much of a text from the dispatch server reaches the list, the table and the page. A
// real staff name or customer note is far shorter; a hostile server's 64 KB of quotation
// marks would otherwise grow six-fold on its way into the page (HTML escaping, then script
// escaping) and be held there by every later call.

#include <QString>

// Lengths in UTF-16 code units (QString::size()), the ellipsis included.
inline constexpr qsizetype kMaxStaffNameLength = 100;
inline constexpr qsizetype kMaxMarkerTextLength = 1000;

// text as it is when it has at most limit code units; else its start followed by "…"
// (U+2026), limit code units in all, one fewer when the cut would split a surrogate pair.
QString CutText(const QString& text, qsizetype limit);
