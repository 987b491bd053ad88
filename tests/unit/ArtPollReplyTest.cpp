#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Prefixes.h"

#include <optional>

namespace {

constexpr std::uint32_t k10_77_1_7 = (10u << 24) | (77u << 16) | (1u << 8) | 7u;

class ArtPollReplyTest : public DecoderTest {
protected:
    ArtPollReplyTest() : DecoderTest(decodeArtPollReply, Protocol::ArtNet) {}
};

TEST_F(ArtPollReplyTest, OlaReply) {
    ASSERT_EQ(fixtures::artPollReply().size(), 239);
    parse(fixtures::artPollReply());
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.ip, "10.0.0.7");
    EXPECT_EQ(row.hostName, "OLA Server");
    EXPECT_EQ(row.macAddress, "");
    // OEM is high byte first: 0x0431 = 4 * 256 + 49 = 1073.
    EXPECT_EQ(row.extraInfo, "Firm: 0, OEM: 1073");
}

// A reply of `length` bytes: bytes 8, 9 as given, VersInfoH/L 1, 2 and
// OemHi/Oem 0, 255 where they fit, short name bytes from offset 26.
QByteArray reply(int length, const char* opcode = "00 21", const QByteArray& shortName = "Node") {
    // Eight bytes in place of the "Art-Net" ID, so that the opcode lands on offset 8. Cases built
    // on them still expect rows, because the decoder does not go by the ID.
    QByteArray bytes = QByteArray("junk id!") + hexBytes(opcode)
                       + hexBytes("00 00 00 00 00 00  01 02  00 00  00 ff  00 00 00 00")  // 10-25
                       + shortName;
    // Cuts as well as pads: length 28 leaves two bytes of the name, "No".
    bytes.resize(length, '\0');
    return bytes;
}

struct ReplyCase {
    const char* name;
    QByteArray bytes;
    // Empty when the datagram must add no row.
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

// A number counts only when both its bytes are there: the version (offsets 16, 17) reads 0 at 17
// bytes and 0x0102 = 258 at 18, the OEM (20, 21) needs 22. Of the 18-byte name field at most 17
// bytes are read, up to a zero. A name that is valid UTF-8 is decoded as such, otherwise each byte
// becomes one character: cutting "Buehn\xc3\xa9" after 17 bytes strands the \xc3, which shows as
// "Ã".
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
        ReplyCase{"ShortNameUtf8", reply(64, "00 21", "R\xc3\xa9gie S\xc3\xbc" "d"),
                  {{QString::fromUtf8("Régie Süd"), "Firm: 258, OEM: 255"}}},
        ReplyCase{"ShortNameLatin1", reply(64, "00 21", "R\xe9gie S\xfc" "d"),
                  {{QString::fromUtf8("Régie Süd"), "Firm: 258, OEM: 255"}}},
        ReplyCase{"ShortNameUtf8CutAt17Bytes", reply(64, "00 21", "Regie Sued Buehn\xc3\xa9"),
                  {{QString::fromUtf8("Regie Sued BuehnÃ"), "Firm: 258, OEM: 255"}}},
        ReplyCase{"LargestNumbers", hexBytes("00 00 00 00 00 00 00 00 00 21 00 00 00 00 00 00 ff ff 00 00 ff ff"),
                  {{"", "Firm: 65535, OEM: 65535"}}}),
    caseName);

TEST_F(ArtPollReplyTest, OneRowPerNodeAndNoneForTheOwnAddress) {
    const ArtNode node{k10_77_1_7, 0x0102, 0x0431, "Node", "Long name", {}};
    ArtNode later = node;
    later.firmware = 5;
    parse(encodeArtPollReply(node));
    parse(encodeArtPollReply(later));
    // Carries version 0x0102 again, so "Firm: 5" below shows that this reply was dropped and did
    // not update the row.
    parse(encodeArtPollReply(node), kOwnAddress);
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).ip, "10.0.0.7");
    EXPECT_EQ(table.rowAt(0).hostName, "Node");
    EXPECT_EQ(table.rowAt(0).extraInfo, "Firm: 5, OEM: 1073");
}

TEST_F(ArtPollReplyTest, EncoderWritesThePublishedSizeAndFieldPlaces) {
    const QByteArray reply = encodeArtPollReply({k10_77_1_7, 0x0102, 0x0431, "Short", "Long name", hexBytes("02 4c 56 06 00 07")});
    ASSERT_EQ(reply.size(), 239);
    EXPECT_EQ(reply.left(12), hexBytes("41 72 74 2d 4e 65 74 00  00 21  0a 4d"));  // ID, OpPollReply, IP 10.77.
    EXPECT_EQ(reply.mid(14, 8), hexBytes("36 19  01 02  00 00  04 31"));  // port 6454, version, switches, OEM
    EXPECT_EQ(reply.mid(26, 6), QByteArray("Short\0", 6));
    EXPECT_EQ(reply.mid(44, 10), QByteArray("Long name\0", 10));
    EXPECT_EQ(reply.mid(201, 6), hexBytes("02 4c 56 06 00 07"));  // MAC
    parse(reply);
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Short||Firm: 258, OEM: 1073"});
}

TEST_F(ArtPollReplyTest, EncoderCutsTheShortNameBeforeItsTerminatingZero) {
    const QByteArray reply = encodeArtPollReply({0, 0, 0, QByteArray(30, 'x'), {}, {}});
    EXPECT_EQ(reply.mid(26, 18), QByteArray(17, 'x') + '\0');
    parse(reply);
    EXPECT_EQ(table.rowAt(0).hostName, QString(17, 'x'));
}

TEST_F(ArtPollReplyTest, TruncationSweep) {
    forEachPrefix(fixtures::artPollReply(), [&](qsizetype length, const QByteArray& prefix) {
        // Replies from one address share a row, so a row left by the previous prefix would hide
        // that this one added none.
        table.clear();
        parse(prefix);
        if (length < 10) {
            EXPECT_EQ(table.rowCount(), 0) << length;
            return;
        }
        ASSERT_EQ(table.rowCount(), 1) << length;
        // The name starts at offset 26, so 30 bytes give "OLA ". The clamp to 0 matters because
        // QString::left() returns the whole string for a negative count.
        EXPECT_EQ(table.rowAt(0).hostName, QString("OLA Server").left(std::max<qsizetype>(0, length - 26))) << length;
        EXPECT_EQ(table.rowAt(0).extraInfo, length >= 22 ? "Firm: 0, OEM: 1073" : "Firm: 0, OEM: 0") << length;
    });
}

}  // namespace
