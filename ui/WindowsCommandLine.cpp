#include "ui/WindowsCommandLine.h"

namespace {

bool needsQuotes(const QString& argument) {
    if (argument.isEmpty())
        return true;
    for (QChar c : argument) {
        switch (c.unicode()) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\v':
        case u'"':
            return true;
        default:
            break;
        }
    }
    return false;
}

}  // namespace

QString quoteWindowsArgument(const QString& argument) {
    if (!needsQuotes(argument))
        return argument;

    QString quoted;
    quoted.reserve(argument.size() * 2 + 2);
    quoted += u'"';
    qsizetype backslashes = 0;
    for (QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // 2n+1 backslashes and the quote read back as n backslashes and a literal quote.
            quoted += QString(backslashes * 2 + 1, u'\\');
            quoted += u'"';
        } else {
            quoted += QString(backslashes, u'\\');
            quoted += c;
        }
        backslashes = 0;
    }
    // Before the closing quote a run of 2n backslashes reads back as n.
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}
