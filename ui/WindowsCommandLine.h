#pragma once
// One argument of a Windows command line, written so that the receiving
// program's parser (CommandLineToArgvW, the Microsoft C runtime) hands back
// exactly the original text as one argument. Pure text work, so it builds and
// is tested on every platform.

#include <QString>

// Leaves a non-empty text without space, tab, line feed, vertical tab or double
// quote unchanged. Anything else is enclosed in double quotes; an inner quote
// becomes \" and a run of backslashes is doubled only where it precedes a quote
// or the closing quote.
QString quoteWindowsArgument(const QString& argument);
