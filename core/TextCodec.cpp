/*
 * Turns raw bytes into text by several conversions, each of which cuts its input at the first zero
 * byte through untilZero. The two conversions that try UTF-8 first share utf8Or and differ only in
 * the fallback they hand it. charsetToText ends in the ANSI one of these when its name finds no
 * converter. No state is kept between calls.
 */
#include "core/TextCodec.h"

#include <QStringDecoder>
#include <QUtf8StringView>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Gives 2 for the bytes 41 42 00 43, and the full length when no zero is found. Empty input skips
// memchr, which must not get a null pointer even for zero bytes.
qsizetype untilZero(const std::uint8_t* bytes, qsizetype length) {
    const void* zero = length > 0 ? std::memchr(bytes, 0, static_cast<std::size_t>(length)) : nullptr;
    return zero ? static_cast<const std::uint8_t*>(zero) - bytes : length;
}

#ifndef Q_OS_WIN
// Windows-1252, bytes 0x80 to 0x9F; the other bytes map to the code point of their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
#endif

using Conversion = QString (*)(const std::uint8_t* bytes, qsizetype length);

// C3 A9 passes both tests and becomes U+00E9; a lone E9 is invalid UTF-8 and goes to the fallback.
QString utf8Or(Conversion fallback, const std::uint8_t* bytes, qsizetype length) {
    const qsizetype n = untilZero(bytes, length);
    const QUtf8StringView text(reinterpret_cast<const char*>(bytes), n);
    // Valid UTF-8 holding a byte above 0x7F holds a multi-byte sequence.
    if (std::any_of(bytes, bytes + n, [](std::uint8_t b) { return b >= 0x80; }) && text.isValidUtf8())
        return text.toString();
    return fallback(bytes, n);
}

}  // namespace

QString ansiToText(const std::uint8_t* bytes, qsizetype length) {
    const qsizetype n = untilZero(bytes, length);
#ifdef Q_OS_WIN
    // MultiByteToWideChar rejects a length of 0 as an error.
    if (n == 0) return {};
    // Without an output buffer the call only returns the number of UTF-16 units needed.
    const int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), int(n), nullptr, 0);
    QString text(units, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), int(n),
                        reinterpret_cast<wchar_t*>(text.data()), units);
    return text;
#else
    QString text(n, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        // 0x80 takes entry 0, U+20AC; 0xE9 lies outside the table and stays U+00E9.
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
#endif
}

QString utf8ToText(const std::uint8_t* bytes, qsizetype length) {
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), untilZero(bytes, length));
}

QString widenToText(const std::uint8_t* bytes, qsizetype length) {
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), untilZero(bytes, length));
}

QString utf8OrAnsiToText(const std::uint8_t* bytes, qsizetype length) { return utf8Or(ansiToText, bytes, length); }

QString utf8OrWidenToText(const std::uint8_t* bytes, qsizetype length) { return utf8Or(widenToText, bytes, length); }

QString charsetToText(QByteArrayView charset, const std::uint8_t* bytes, qsizetype length) {
    // The decoder takes a zero-terminated name, which a view does not promise, hence the copy.
    QStringDecoder decoder(charset.trimmed().toByteArray().constData());
    if (!decoder.isValid()) return utf8OrAnsiToText(bytes, length);
    return decoder.decode(QByteArrayView(bytes, untilZero(bytes, length)));
}
