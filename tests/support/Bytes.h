#pragma once
// Helpers for byte fixtures in tests: hex text with spaces and comments.

#include "core/Datagram.h"

#include <QByteArray>
#include <QString>

#include <string_view>

// "04 5f 6e 64 69  # comment" -> bytes. Whitespace is ignored; '#' starts a
// comment that runs to the end of the line.
inline QByteArray hexBytes(std::string_view text) {
    QByteArray hex;
    bool comment = false;
    for (char c : text) {
        if (c == '\n') comment = false;
        else if (c == '#') comment = true;
        else if (!comment && c != ' ' && c != '\t' && c != '\r') hex.append(c);
    }
    return QByteArray::fromHex(hex);
}

// `bytes` with the bytes of `hex` written over them from `at` on.
inline QByteArray patched(QByteArray bytes, qsizetype at, std::string_view hex) {
    const QByteArray value = hexBytes(hex);
    bytes.replace(at, value.size(), value);
    return bytes;
}

inline Datagram datagramFrom(QByteArray bytes, const QString& peerIP = QStringLiteral("10.0.0.7"),
                             quint16 peerPort = 1024) {
    return Datagram{std::move(bytes), peerIP, peerPort};
}
