#include "decoders/Decoders.h"
#include "scan/DeviceTable.h"
#include "tests/support/Bytes.h"

#include <gtest/gtest.h>

namespace {

// A plain-layout reply naming "Mod" with firmware 1.0a.
const char* const kPlainReply =
    "00 00 00 00 00"      // 0-4 not read
    "00 0e 3a 0b c4 ff"   // 5-10 MAC
    "00 00 00 00"         // 11-14 not read
    "00"                  // 15 layout selector: plain
    "00 00 00 00 00 00 00 00"  // 16-23 not read
    "0a"                  // 24 firmware, after the dot
    "01"                  // 25 firmware, before the dot
    "03"                  // 26 name length
    "4d 6f 64";           // 27.. "Mod"

// The same fields in the shifted layout (selector 3).
const char* const kShiftedReply =
    "00 00 00 00 00"
    "00 0e 3a 0b c4 ff"
    "00 00 00 00"
    "03"                  // 15 selector: shifted
    "00 00 00 00 00 00 00 00"
    "ee"                  // 24 not used in this layout
    "0a"                  // 25 firmware, after the dot
    "01"                  // 26 firmware, before the dot
    "03"                  // 27 name length
    "4d 6f 64";           // 28.. "Mod"

class IPAudioModuleReplyTest : public testing::Test {
protected:
    void parse(const QByteArray& bytes, const QString& ip = "10.0.0.7") {
        ParseIPAudioModuleReply(datagramFrom(bytes, ip), table);
    }
    DeviceTable table;
};

TEST_F(IPAudioModuleReplyTest, BothLayoutsGiveTheSameRow) {
    for (const char* reply : {kPlainReply, kShiftedReply}) {
        table.Clear();
        parse(hexBytes(reply));
        ASSERT_EQ(table.RowCount(), 1);
        const DeviceRow& row = table.RowAt(0);
        EXPECT_EQ(row.ip, "10.0.0.7");
        EXPECT_EQ(row.hostName, "Mod");
        EXPECT_EQ(row.macAddress, "00-0e-3a-0b-c4-ff");
        EXPECT_EQ(row.extraInfo, "Firm:01.0a");
    }
}

struct LengthCase {
    const char* name;
    int length;
    std::uint8_t selector;
    bool addsRow;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class IPAudioModuleLengthTest : public IPAudioModuleReplyTest,
                                public testing::WithParamInterface<LengthCase> {};

TEST_P(IPAudioModuleLengthTest, ShortRepliesAreDropped) {
    QByteArray bytes(GetParam().length, '\0');
    if (bytes.size() > 15) bytes[15] = char(GetParam().selector);
    if (bytes.size() > 27) bytes[26 + (GetParam().selector == 3)] = 0;
    parse(bytes);
    EXPECT_EQ(table.RowCount(), GetParam().addsRow ? 1 : 0);
    if (GetParam().addsRow) {
        EXPECT_EQ(table.RowAt(0).hostName, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, IPAudioModuleLengthTest,
                         testing::Values(LengthCase{"Nine", 9, 0, false},
                                         LengthCase{"Fifteen", 15, 0, false},
                                         LengthCase{"PlainTwentySix", 26, 0, false},
                                         LengthCase{"PlainTwentySeven", 27, 0, true},
                                         LengthCase{"ShiftedTwentySeven", 27, 3, false},
                                         LengthCase{"ShiftedTwentyEight", 28, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IPAudioModuleReplyTest, NameIsCutAtPayloadEndAndAtZero) {
    QByteArray bytes = hexBytes(kPlainReply);
    bytes[26] = 10;  // claims ten bytes, four are there
    bytes.append('X');
    parse(bytes);
    EXPECT_EQ(table.RowAt(0).hostName, "ModX");

    table.Clear();
    bytes = hexBytes(kPlainReply);
    bytes.chop(3);
    bytes[26] = 5;
    bytes.append(hexBytes("41 42 00 43 44"));  // A B zero C D
    parse(bytes);
    EXPECT_EQ(table.RowAt(0).hostName, "AB");
}

TEST_F(IPAudioModuleReplyTest, NameBytesUseTheAnsiCodePage) {
    QByteArray bytes = hexBytes(kPlainReply);
    bytes.chop(3);
    bytes[26] = 3;
    bytes.append(hexBytes("e9 80 41"));
    parse(bytes);
    EXPECT_EQ(table.RowAt(0).hostName, QString::fromUtf8("é€A"));
}

TEST_F(IPAudioModuleReplyTest, EveryReplyAddsARowAndOwnRepliesNone) {
    table.setLocalAddressQuery([] { return QStringLiteral("10.0.0.1"); });
    parse(hexBytes(kPlainReply));
    parse(hexBytes(kPlainReply));
    parse(hexBytes(kPlainReply), "10.0.0.1");
    EXPECT_EQ(table.RowCount(), 2);
}

TEST_F(IPAudioModuleReplyTest, TruncationSweepNeverReadsPastThePayload) {
    for (const char* reply : {kPlainReply, kShiftedReply}) {
        const QByteArray full = hexBytes(reply);
        const int minimum = full[15] == 3 ? 28 : 27;
        for (int length = 0; length <= full.size(); ++length) {
            table.Clear();
            // A copy of exactly `length` bytes, so a sanitizer sees any overread.
            const QByteArray prefix(full.constData(), length);
            EXPECT_NO_THROW(parse(prefix)) << length;
            EXPECT_EQ(table.RowCount(), length >= minimum ? 1 : 0) << length;
            if (length >= minimum) {
                EXPECT_EQ(table.RowAt(0).hostName, QString("Mod").left(length - minimum));
            }
        }
    }
}

}  // namespace
