#pragma once
// The ways the decoders turn collected 8-bit bytes into shown text. Each stops
// at the first zero byte, and each accepts every byte value.

#include <QByteArrayView>
#include <QString>

#include <cstdint>

// The 8-bit ANSI code page: the system's on Windows, Windows-1252 elsewhere.
// Bytes that Windows-1252 leaves undefined map to the C1 control of that value.
QString ansiToText(const std::uint8_t* bytes, qsizetype length);

// UTF-8; invalid sequences become U+FFFD.
QString utf8ToText(const std::uint8_t* bytes, qsizetype length);

// One UTF-16 unit per byte, of the same value (0xE9 becomes U+00E9).
QString widenToText(const std::uint8_t* bytes, qsizetype length);

// For formats that name no character set: bytes that are valid UTF-8 with at
// least one multi-byte sequence are UTF-8; any other bytes (plain ASCII, 8-bit
// text, UTF-8 that is invalid or cut short) get the format's older conversion,
// ANSI or widening, so a text that never was UTF-8 shows as it always did.
QString utf8OrAnsiToText(const std::uint8_t* bytes, qsizetype length);
QString utf8OrWidenToText(const std::uint8_t* bytes, qsizetype length);

// In the character set a text names for itself ("ISO-8859-1", "UTF-8", any
// name the platform's converters know, case-insensitive, spaces around it
// ignored). A name no converter knows falls back to utf8OrAnsiToText: text
// that declares a set other than UTF-8 is most likely 8-bit.
QString charsetToText(QByteArrayView charset, const std::uint8_t* bytes, qsizetype length);
