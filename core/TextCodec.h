#pragma once
// The three ways the decoders turn collected 8-bit bytes into shown text. Each
// stops at the first zero byte, and each accepts every byte value.

#include <QString>

#include <cstdint>

// The 8-bit ANSI code page: the system's on Windows, Windows-1252 elsewhere.
// Bytes that Windows-1252 leaves undefined map to the C1 control of that value.
QString ansiToText(const std::uint8_t* bytes, qsizetype length);

// UTF-8; invalid sequences become U+FFFD.
QString utf8ToText(const std::uint8_t* bytes, qsizetype length);

// One UTF-16 unit per byte, of the same value (0xE9 becomes U+00E9).
QString widenToText(const std::uint8_t* bytes, qsizetype length);
