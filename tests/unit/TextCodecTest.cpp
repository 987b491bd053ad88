/*
 * Checks how raw bytes turn into text under each conversion: Windows-1252, plain widening, UTF-8,
 * the two that try UTF-8 first, and a character set given by name. All of them take a pointer and
 * a length, and a zero byte before that length ends the text. The expected texts show where the
 * conversions part, mostly at bytes from 0x80 to 0x9f and at invalid UTF-8.
 */
#include "core/TextCodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const std::uint8_t* u8(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

TEST(TextCodecTest, EveryByteValueConvertsToOneUnit) {
    std::uint8_t all[255];
    // The values run from 1 to 255. Zero is left out because it would end the text.
    for (int i = 0; i < 255; ++i) all[i] = std::uint8_t(i + 1);
    EXPECT_EQ(ansiToText(all, 255).size(), 255);
    EXPECT_EQ(widenToText(all, 255).size(), 255);
}

TEST(TextCodecTest, AnsiIsWindows1252) {
    // 0x81 has no character in Windows-1252 and comes through as U+0081 instead of being dropped
    // or replaced.
    EXPECT_EQ(ansiToText(u8("\x80\x81\x9f\xe9\xff"), 5), QString::fromUtf8("€\u0081Ÿéÿ"));
}

TEST(TextCodecTest, WidenKeepsByteValues) {
    EXPECT_EQ(widenToText(u8("\x80\xe9"), 2), QString::fromUtf8("\u0080é"));
}

TEST(TextCodecTest, Utf8ReplacesInvalidSequences) {
    EXPECT_EQ(utf8ToText(u8("Caf\xc3\xa9"), 5), QString::fromUtf8("Café"));
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xff escape.
    EXPECT_EQ(utf8ToText(u8("a\xff" "b"), 3), QString::fromUtf8("a\uFFFDb"));
}

// Valid UTF-8 with a multi-byte sequence is UTF-8; anything else keeps the
// older conversion, ANSI or widening.
TEST(TextCodecTest, Utf8WhereValidElseTheOlderConversion) {
    const QString regieSud = QString::fromUtf8("Régie Süd");
    const auto units = [](std::initializer_list<char16_t> list) {
        QString text;
        for (char16_t unit : list) text += QChar(unit);
        return text;
    };
    // Validity is judged over the whole text. In C3 A9 80 the first two bytes alone would be é,
    // but the stray 80 makes all three be read one by one, as Ã, © and then € or U+0080. Bytes
    // after a zero play no part in this.
    const struct {
        QByteArray bytes;
        QString ansi;   // utf8OrAnsiToText
        QString widen;  // utf8OrWidenToText
    } cases[] = {
        {"R\xc3\xa9gie S\xc3\xbc" "d", regieSud, regieSud},
        {"R\xe9gie S\xfc" "d", regieSud, regieSud},
        {"Plain", "Plain", "Plain"},
        {"\x80", units({0x20AC}), units({0x80})},
        {QByteArray("\xc3\xa9\0\xff", 4), units({0xE9}), units({0xE9})},            // the zero ends it
        {"B\xc3", units({'B', 0xC3}), units({'B', 0xC3})},                          // cut short
        {"\xc3\xa9\x80", units({0xC3, 0xA9, 0x20AC}), units({0xC3, 0xA9, 0x80})},  // then invalid
        {"\xc0\xaf", units({0xC0, 0xAF}), units({0xC0, 0xAF})},                     // overlong "/"
        {"\xed\xa0\x80", units({0xED, 0xA0, 0x20AC}), units({0xED, 0xA0, 0x80})},  // a surrogate
    };
    for (const auto& c : cases) {
        const std::uint8_t* bytes = u8(c.bytes.constData());
        EXPECT_EQ(utf8OrAnsiToText(bytes, c.bytes.size()), c.ansi) << c.bytes.toHex().toStdString();
        EXPECT_EQ(utf8OrWidenToText(bytes, c.bytes.size()), c.widen) << c.bytes.toHex().toStdString();
    }
}

// A text that names its character set; a name no converter knows is read by
// the UTF-8-or-ANSI rule.
TEST(TextCodecTest, NamedCharsets) {
    // The byte 80 tells the character sets apart: U+0080 in ISO-8859-1, € in windows-1252. Text
    // named as UTF-8 gets a replacement character there and does not fall back to ANSI. Spaces
    // around the name are ignored, and an empty name is treated like an unknown one.
    const struct {
        const char* charset;
        const char* bytes;
        QString text;
    } cases[] = {
        {"ISO-8859-1", "Caf\xe9 \x80", QString::fromUtf8("Café \u0080")},
        {"windows-1252", "Caf\xe9 \x80", QString::fromUtf8("Café €")},
        {" utf-8 ", "Caf\xc3\xa9 \x80", QString::fromUtf8("Café \uFFFD")},
        {"x-unknown", "Caf\xe9 \x80", QString::fromUtf8("Café €")},
        {"x-unknown", "Caf\xc3\xa9", QString::fromUtf8("Café")},
        {"", "Caf\xe9", QString::fromUtf8("Café")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(charsetToText(c.charset, u8(c.bytes), qsizetype(std::strlen(c.bytes))), c.text) << c.charset;
    // The length is given by hand here, since strlen would stop at the zero and never hand over
    // the bytes after it.
    EXPECT_EQ(charsetToText("ISO-8859-1", u8("ab\0\xe9"), 4), "ab");
}

TEST(TextCodecTest, ZeroByteEndsTheText) {
    EXPECT_EQ(ansiToText(u8("ab\0cd"), 5), "ab");
    EXPECT_EQ(utf8ToText(u8("ab\0cd"), 5), "ab");
    EXPECT_EQ(widenToText(u8("ab\0cd"), 5), "ab");
    EXPECT_EQ(ansiToText(nullptr, 0), "");
}

}  // namespace
