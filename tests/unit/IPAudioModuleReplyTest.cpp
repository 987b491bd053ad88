/*
 * Feeds IP audio module replies, whole, cut short and altered, to decodeIPAudioModuleReply and
 * checks the row that reaches the table. One plain fixture is the base, and the shifted layout is
 * derived from it, so the same expectations can run on both. Accepted replies pile up as rows, so
 * a test that looks at row 0 after several parses has to clear the table in between.
 */
#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Prefixes.h"

namespace {

const QByteArray& plainReply() { return fixtures::ipAudioModuleReply(); }

// The same reply in the shifted layout: selector 3, and one unused byte at 24
// (`unused`) moves every field from there on one byte later.
QByteArray shiftedReply(char unused = char(0xee)) {
    // The selector at 15 lies before the insertion point and stays put, while the name's length
    // byte moves from 26 to 27.
    QByteArray bytes = plainReply();
    bytes[15] = 3;
    bytes.insert(24, unused);
    return bytes;
}

const QString kName = QStringLiteral("MIX-8 Rack");
const QByteArray kMac = hexBytes("02 0e 3a 0b c4 ff");

class IPAudioModuleReplyTest : public DecoderTest {
protected:
    IPAudioModuleReplyTest() : DecoderTest(decodeIPAudioModuleReply, Protocol::IPAudioModule) {}
};

// The fixture is what the encoder writes, in both layouts.
TEST_F(IPAudioModuleReplyTest, EncoderWritesTheFixtureInBothLayouts) {
    EXPECT_EQ(encodeIPAudioModuleReply(kMac, 0x0207, "MIX-8 Rack", ModuleLayout::Plain), plainReply());
    // The encoder writes zero in the unused byte. shiftedReply() puts 0xee there by default, so a
    // decoder that took it for part of a field could not pass it off as a zero.
    EXPECT_EQ(encodeIPAudioModuleReply(kMac, 0x0207, "MIX-8 Rack", ModuleLayout::Shifted), shiftedReply('\0'));
    // A name is cut to the 255 bytes its length byte can say.
    const QByteArray longName = encodeIPAudioModuleReply(kMac, 0, QByteArray(300, 'n'), ModuleLayout::Plain);
    // 27 bytes come before the name, the last of them its length byte at 26.
    EXPECT_EQ(longName.size(), 27 + 255);
    EXPECT_EQ(std::uint8_t(longName[26]), 255);
}

TEST_F(IPAudioModuleReplyTest, BothLayoutsGiveTheSameRow) {
    for (const QByteArray& reply : {plainReply(), shiftedReply()}) {
        table.clear();
        parse(reply);
        ASSERT_EQ(table.rowCount(), 1);
        const DeviceRow& row = table.rowAt(0);
        EXPECT_EQ(row.ip, "10.0.0.7");
        EXPECT_EQ(row.hostName, kName);
        EXPECT_EQ(row.macAddress, "02-0e-3a-0b-c4-ff");
        // The version 0x0207 shows as its high and low byte, two digits each.
        EXPECT_EQ(row.extraInfo, "Firm:02.07");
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
    // Lengths 9 and 15 have no byte 15, so the selector is set only where it fits.
    if (bytes.size() > 15) bytes[15] = char(GetParam().selector);
    // The comparison adds one for selector 3. A zero length here makes a reply that just reaches
    // this byte a valid one with an empty name.
    if (bytes.size() > 27) bytes[26 + (GetParam().selector == 3)] = 0;
    parse(bytes);
    EXPECT_EQ(table.rowCount(), GetParam().addsRow ? 1 : 0);
    if (GetParam().addsRow) {
        EXPECT_EQ(table.rowAt(0).hostName, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, IPAudioModuleLengthTest,
                         testing::Values(LengthCase{"Nine", 9, 0, false},
                                         LengthCase{"Fifteen", 15, 0, false},
                                         LengthCase{"PlainTwentySix", 26, 0, false},
                                         LengthCase{"PlainTwentySeven", 27, 0, true},
                                         LengthCase{"ShiftedTwentySeven", 27, 3, false},
                                         LengthCase{"ShiftedTwentyEight", 28, 3, true}),
                         caseName);

TEST_F(IPAudioModuleReplyTest, NameIsCutAtPayloadEndAndAtZero) {
    QByteArray bytes = plainReply();
    bytes[26] = 20;  // claims twenty bytes, eleven are there
    bytes.append('X');
    parse(bytes);
    EXPECT_EQ(table.rowAt(0).hostName, kName + "X");

    table.clear();
    // Keeps everything up to the length byte at 26, then supplies five name bytes of which the
    // third is zero.
    bytes = plainReply().left(27);
    bytes[26] = 5;
    bytes.append(hexBytes("41 42 00 43 44"));  // A B zero C D
    parse(bytes);
    EXPECT_EQ(table.rowAt(0).hostName, "AB");
}

// The name is UTF-8 where its bytes are valid UTF-8, else the ANSI code page.
TEST_F(IPAudioModuleReplyTest, NameBytesAreUtf8OrTheAnsiCodePage) {
    // In the first case e9 opens a three-byte UTF-8 sequence and 80 continues it, but 41 cannot,
    // so the whole name falls back to the code page: é, €, A.
    const struct {
        QByteArray name;
        qsizetype cut;  // bytes of the reply left out at its end
        QString hostName;
    } cases[] = {
        {"\xe9\x80\x41", 0, QString::fromUtf8("é€A")},
        {"R\xc3\xa9gie S\xc3\xbc" "d", 0, QString::fromUtf8("Régie Süd")},
        {"R\xe9gie S\xfc" "d", 0, QString::fromUtf8("Régie Süd")},
        {"B\xc3\xbchne", 4, QString::fromUtf8("BÃ")},  // the payload ends inside the "ü"
    };
    for (const auto& c : cases) {
        table.clear();
        parse(encodeIPAudioModuleReply(kMac, 0x0207, c.name, ModuleLayout::Plain).chopped(c.cut));
        EXPECT_EQ(table.rowAt(0).hostName, c.hostName) << c.name.toHex().toStdString();
    }
}

TEST_F(IPAudioModuleReplyTest, EveryReplyAddsARowAndOwnRepliesNone) {
    // Both come from the same address and still give two rows; LiveWire replies replace the
    // earlier row instead.
    parse(plainReply());
    parse(plainReply());
    parse(plainReply(), kOwnAddress);
    EXPECT_EQ(table.rowCount(), 2);
}

TEST_F(IPAudioModuleReplyTest, TruncationSweepNeverReadsPastThePayload) {
    for (const QByteArray& full : {plainReply(), shiftedReply()}) {
        const int minimum = full[15] == 3 ? 28 : 27;
        forEachPrefix(full, [&](qsizetype length, const QByteArray& prefix) {
            table.clear();
            EXPECT_NO_THROW(parse(prefix)) << length;
            EXPECT_EQ(table.rowCount(), length >= minimum ? 1 : 0) << length;
            if (length >= minimum) {
                // At 30 bytes a plain reply has three name bytes, so the row shows "MIX".
                EXPECT_EQ(table.rowAt(0).hostName, kName.left(length - minimum));
            }
        });
    }
}

}  // namespace
