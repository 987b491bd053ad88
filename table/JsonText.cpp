#include "table/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

char hexDigit(unsigned value) {
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendEscape(QByteArray& out, char16_t unit) {
    const char escape[] = {'\\', 'u', hexDigit(unit >> 12 & 0xf), hexDigit(unit >> 8 & 0xf),
                           hexDigit(unit >> 4 & 0xf), hexDigit(unit & 0xf)};
    out.append(escape, sizeof escape);
}

}  // namespace

void appendJsonString(QByteArray& out, const QString& text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char16_t* unit = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = unit + text.size();
    while (unit != end) {
        const char16_t u = *unit++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += static_cast<char>(u);
                continue;
            }
            switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: appendEscape(out, u);
            }
        } else if (u < 0x800) {
            out += static_cast<char>(0xc0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            out += static_cast<char>(0xe0 | u >> 12);
            out += static_cast<char>(0x80 | (u >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && unit != end && QChar::isLowSurrogate(*unit)) {
            const char32_t c = QChar::surrogateToUcs4(u, *unit++);
            out += static_cast<char>(0xf0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            appendEscape(out, u);
        }
    }
    out += '"';
}

void appendJsonValue(QByteArray& out, const QJsonValue& value, int indent) {
    switch (value.type()) {
    case QJsonValue::String: appendJsonString(out, value.toString()); return;
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; return;
    case QJsonValue::Null: out += "null"; return;
    default: break;
    }
    // Numbers, objects and arrays are rare here: QJsonDocument writes them as
    // the one element of an array, one level in, and every line after the
    // first moves to this value's level.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Indented);
    const QByteArray inner = wrapped.mid(6, wrapped.size() - 6 - 3);  // "[\n    " ... "\n]\n"
    const QByteArray shift = "\n" + QByteArray(4 * (indent - 1), ' ');
    for (const char c : inner) {
        if (c == '\n') out += shift;
        else out += c;
    }
}
