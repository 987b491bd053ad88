#include "protocols/Catalogue.h"
#include "protocols/Decoders.h"
#include "table/DeviceTable.h"
#include "tests/support/Bytes.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Prefixes.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kLocalIP = QStringLiteral("10.0.0.1");

class ArtPollReplyTest : public testing::Test {
protected:
    ArtPollReplyTest() { table.setLocalAddressQuery([] { return kLocalIP; }); }
    void parse(const QByteArray& bytes, const QString& ip = "10.0.0.7") {
        table.apply(decodeArtPollReply(datagramFrom(bytes, ip), {protocolRecord(Protocol::ArtNet)}));
    }
    DeviceTable table;
};

TEST_F(ArtPollReplyTest, OlaReply) {
    ASSERT_EQ(fixtures::artPollReply().size(), 239);
    parse(fixtures::artPollReply());
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.ip, "10.0.0.7");
    EXPECT_EQ(row.hostName, "OLA Server");
    EXPECT_EQ(row.macAddress, "");
    EXPECT_EQ(row.extraInfo, "Firm: 0, OEM: 1073");
}

// A reply of `length` bytes: bytes 8, 9 as given, VersInfoH/L 1, 2 and
// OemHi/Oem 0, 255 where they fit, short name bytes from offset 26.
QByteArray reply(int length, const char* opcode = "00 21", const QByteArray& shortName = "Node") {
    QByteArray bytes = QByteArray("junk id!") + hexBytes(opcode)
                       + hexBytes("00 00 00 00 00 00  01 02  00 00  00 ff  00 00 00 00")  // 10-25
                       + shortName;
    bytes.resize(length, '\0');
    return bytes;
}

struct ReplyCase {
    const char* name;
    QByteArray bytes;
    std::optional<std::pair<QString, QString>> row;  // Host name, Extra Info
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ArtPollCaseTest : public ArtPollReplyTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(ArtPollCaseTest, AcceptsOnlyPollRepliesAndReadsWhatIsThere) {
    parse(GetParam().bytes);
    if (!GetParam().row) {
        EXPECT_EQ(table.rowCount(), 0);
        return;
    }
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).hostName, GetParam().row->first);
    EXPECT_EQ(table.rowAt(0).macAddress, "");
    EXPECT_EQ(table.rowAt(0).extraInfo, GetParam().row->second);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ArtPollCaseTest,
    testing::Values(
        ReplyCase{"NineBytes", reply(9), {}},
        ReplyCase{"OpcodeBytesSwapped", reply(64, "21 00"), {}},
        ReplyCase{"ArtPoll", hexBytes("41 72 74 2d 4e 65 74 00 00 20 00 0e 02 40"), {}},
        ReplyCase{"TenBytes", reply(10), {{"", "Firm: 0, OEM: 0"}}},
        ReplyCase{"SeventeenBytes", reply(17), {{"", "Firm: 0, OEM: 0"}}},
        ReplyCase{"EighteenBytes", reply(18), {{"", "Firm: 258, OEM: 0"}}},
        ReplyCase{"TwentyOneBytes", reply(21), {{"", "Firm: 258, OEM: 0"}}},
        ReplyCase{"TwentyTwoBytes", reply(22), {{"", "Firm: 258, OEM: 255"}}},
        ReplyCase{"TwentySixBytes", reply(26), {{"", "Firm: 258, OEM: 255"}}},
        ReplyCase{"ShortNameCutAtPayloadEnd", reply(28), {{"No", "Firm: 258, OEM: 255"}}},
        ReplyCase{"ShortNameOf18Bytes", reply(64, "00 21", "ABCDEFGHIJKLMNOPQR"),
                  {{"ABCDEFGHIJKLMNOPQ", "Firm: 258, OEM: 255"}}},
        ReplyCase{"ShortNameEndsAtZero", reply(64, "00 21", QByteArray("Ab\0cd", 5)), {{"Ab", "Firm: 258, OEM: 255"}}},
        ReplyCase{"ShortNameBytesWidened", reply(64, "00 21", "\xe9\x80"),
                  {{QString(QChar(0xE9)) + QChar(0x80), "Firm: 258, OEM: 255"}}},
        ReplyCase{"LargestNumbers", hexBytes("00 00 00 00 00 00 00 00 00 21 00 00 00 00 00 00 ff ff 00 00 ff ff"),
                  {{"", "Firm: 65535, OEM: 65535"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArtPollReplyTest, OneRowPerNodeAndNoneForTheOwnAddress) {
    QByteArray later = fixtures::artPollReply();
    later[17] = 5;  // VersInfoL
    parse(fixtures::artPollReply());
    parse(later);
    parse(fixtures::artPollReply(), kLocalIP);
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).ip, "10.0.0.7");
    EXPECT_EQ(table.rowAt(0).extraInfo, "Firm: 5, OEM: 1073");
}

TEST_F(ArtPollReplyTest, TruncationSweep) {
    forEachPrefix(fixtures::artPollReply(), [&](qsizetype length, const QByteArray& prefix) {
        table.clear();
        parse(prefix);
        if (length < 10) {
            EXPECT_EQ(table.rowCount(), 0) << length;
            return;
        }
        ASSERT_EQ(table.rowCount(), 1) << length;
        EXPECT_EQ(table.rowAt(0).hostName, QString("OLA Server").left(std::max<qsizetype>(0, length - 26))) << length;
        EXPECT_EQ(table.rowAt(0).extraInfo, length >= 22 ? "Firm: 0, OEM: 1073" : "Firm: 0, OEM: 0") << length;
    });
}

}  // namespace
