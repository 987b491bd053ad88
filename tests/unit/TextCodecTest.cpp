#include "core/TextCodec.h"

#include <gtest/gtest.h>

namespace {

const std::uint8_t* u8(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

TEST(TextCodecTest, EveryByteValueConvertsToOneUnit) {
    std::uint8_t all[255];
    for (int i = 0; i < 255; ++i) all[i] = std::uint8_t(i + 1);
    EXPECT_EQ(ansiToText(all, 255).size(), 255);
    EXPECT_EQ(widenToText(all, 255).size(), 255);
}

TEST(TextCodecTest, AnsiIsWindows1252) {
    EXPECT_EQ(ansiToText(u8("\x80\x81\x9f\xe9\xff"), 5), QString::fromUtf8("€\u0081Ÿéÿ"));
}

TEST(TextCodecTest, WidenKeepsByteValues) {
    EXPECT_EQ(widenToText(u8("\x80\xe9"), 2), QString::fromUtf8("\u0080é"));
}

TEST(TextCodecTest, Utf8ReplacesInvalidSequences) {
    EXPECT_EQ(utf8ToText(u8("Caf\xc3\xa9"), 5), QString::fromUtf8("Café"));
    EXPECT_EQ(utf8ToText(u8("a\xff" "b"), 3), QString::fromUtf8("a\uFFFDb"));
}

TEST(TextCodecTest, ZeroByteEndsTheText) {
    EXPECT_EQ(ansiToText(u8("ab\0cd"), 5), "ab");
    EXPECT_EQ(utf8ToText(u8("ab\0cd"), 5), "ab");
    EXPECT_EQ(widenToText(u8("ab\0cd"), 5), "ab");
    EXPECT_EQ(ansiToText(nullptr, 0), "");
}

}  // namespace
