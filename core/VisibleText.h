#pragma once
// Texts from devices shown on one line where every character is seen: the
// command-line scanner's table and the window's list show the same.

#include <QString>

// A text made safe for one line: a backslash becomes "\\", tab, line feed and
// carriage return become "\t", "\n" and "\r", every other control character
// (C0, DEL, C1) becomes "\xNN", and the characters that break or reorder a
// line (line and paragraph separators, bidirectional controls) become
// "\u{NNNN}". Everything else is kept as it is; a text with nothing to show
// this way comes back as it is, without a copy.
QString escapeControlCharacters(const QString& text);
