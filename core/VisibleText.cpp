#include "core/VisibleText.h"

#include <QList>

#include <algorithm>

namespace {

bool breaksLine(char32_t c) {
    return c == 0x2028 || c == 0x2029                     // line and paragraph separators
           || c == 0x061C || c == 0x200E || c == 0x200F    // bidirectional marks
           || (c >= 0x202A && c <= 0x202E)                 // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);                // isolates
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Whether `c` is shown escaped; a surrogate never is (the characters they
// pair into are all kept).
bool isEscaped(char32_t c) { return c == u'\\' || isControl(c) || breaksLine(c); }

QString hex(char32_t c, int digits) { return QString::number(c, 16).rightJustified(digits, u'0'); }

}  // namespace

QString escapeControlCharacters(const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isEscaped(c.unicode()); })) return text;
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        switch (c) {
        case u'\\': out += u"\\\\"; break;
        case u'\t': out += u"\\t"; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        default:
            if (isControl(c)) out += QStringLiteral("\\x") + hex(c, 2);
            else if (breaksLine(c)) out += QStringLiteral("\\u{") + hex(c, 4) + u'}';
            else out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}
