/*
 * Feeds reply payloads to decodeTavelornReply and checks the table rows that come out. A payload
 * is text in up to three parts, ended by CR: host name, MAC address and a remainder that goes to
 * Extra Info. The first test ties the encoder to the stored fixture, and later ones use the
 * encoder to build their input. Tests with their own payloads cover separators, zero bytes,
 * character sets, length limits and cut-off replies.
 */
#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Prefixes.h"

namespace {

// Gives the shared fixture the decoder and the protocol under test. parse() then runs a payload
// through that decoder, and the resulting rows are found in table.
class TavelornReplyTest : public DecoderTest {
protected:
    TavelornReplyTest() : DecoderTest(decodeTavelornReply, Protocol::Tavelorn) {}
};

// The fixture is what the encoder writes, and decodes to its three fields.
TEST_F(TavelornReplyTest, TypicalReplyFillsTheThreeColumns) {
    EXPECT_EQ(encodeTavelornReply("AMP-ROOM-2", "02-04-a3-1b-2c-3d", "TVL-220 v3.1.4, 8 ch"), fixtures::tavelornReply());
    parse(fixtures::tavelornReply());
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    // This is the sender address parse() uses when the test names none.
    EXPECT_EQ(row.ip, "10.0.0.7");
    EXPECT_EQ(row.hostName, "AMP-ROOM-2");
    EXPECT_EQ(row.macAddress, "02-04-a3-1b-2c-3d");
    EXPECT_EQ(row.extraInfo, "TVL-220 v3.1.4, 8 ch");
}

struct TextCase {
    const char* name;
    QByteArray payload;
    QString hostName;
    QString macAddress;
    QString extraInfo;
};
// GoogleTest finds this by its name and prints the case's name instead of dumping the bytes of the
// struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TavelornTextTest : public TavelornReplyTest, public testing::WithParamInterface<TextCase> {};

// A CR ends a line and takes one directly following CR or LF with it. In NAME, CR, LF, LF, MAC the
// second LF therefore belongs to the next field. A line feed without a CR before it is ordinary
// text.
TEST_P(TavelornTextTest, SplitsLinesAtCROnly) {
    parse(GetParam().payload);
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.hostName, GetParam().hostName);
    EXPECT_EQ(row.macAddress, GetParam().macAddress);
    EXPECT_EQ(row.extraInfo, GetParam().extraInfo);
}

// In Utf8CutAtTheLineLimit the 255-byte limit falls between the two bytes of é. The field keeps
// 254 letters and the byte C3, which is no longer valid UTF-8 and so is read as the single
// character Ã. The byte beyond the limit is dropped and does not slip into the MAC address.
INSTANTIATE_TEST_SUITE_P(
    Lines, TavelornTextTest,
    testing::Values(
        TextCase{"CrLf", "NAME\r\nMAC\r\nEXTRA", "NAME", "MAC", "EXTRA"},
        TextCase{"TrailingCrLfStaysInTheRemainder", "NAME\r\nMAC\r\nEXTRA\r\n", "NAME", "MAC", "EXTRA\r\n"},
        TextCase{"LfAloneEndsNoLine", "A\nB\nC", "A\nB\nC", "", ""},
        TextCase{"CrCrIsOneSeparator", "NAME\r\rMAC\rEXTRA", "NAME", "MAC", "EXTRA"},
        TextCase{"ThirdSeparatorByteStartsTheNextField", "NAME\r\n\nMAC", "NAME", "\nMAC", ""},
        TextCase{"LoneCrAtTheEnd", "NAME\r", "NAME", "", ""},
        TextCase{"RemainderKeepsItsLineBreaks", "N\rM\rline 1\r\nline 2", "N", "M", "line 1\r\nline 2"},
        TextCase{"ZeroEndsTheTextButNotTheLine", QByteArray("NA\0ME\r\nMA\0C\r\nEX\0TRA", 19), "NA", "MA",
                 "EX"},
        TextCase{"Empty", "", "", "", ""},
        TextCase{"AnsiCodePage", hexBytes("e9 80 0d 0a 41 0d 0a 9c"), QString::fromUtf8("é€"), "A",
                 QString::fromUtf8("œ")},
        // Each field is UTF-8 where all its bytes are valid UTF-8, else 8-bit throughout.
        TextCase{"Utf8FieldByField", "R\xc3\xa9gie S\xc3\xbc" "d\r\nR\xe9gie S\xfc" "d\r\nB\xc3\xbchne \xc3",
                 QString::fromUtf8("Régie Süd"), QString::fromUtf8("Régie Süd"), QString::fromUtf8("BÃ¼hne Ã")},
        TextCase{"Utf8CutAtTheLineLimit", QByteArray(254, 'a') + "\xc3\xa9\r\n",
                 QString(254, 'a') + QChar(0xC3), "", ""}),
    caseName);

TEST_F(TavelornReplyTest, FieldsAreCutAtTheirLimits) {
    const QByteArray longName(300, 'h');
    const QByteArray longMac(300, 'm');
    const QByteArray longRemainder(2000, 'r');
    // Bytes beyond a limit are dropped and the next field still starts after its separator, so an
    // overlong name cannot shift the other columns.
    parse(encodeTavelornReply(longName, longMac, longRemainder));
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.hostName, QString(255, 'h'));
    EXPECT_EQ(row.macAddress, QString(255, 'm'));
    EXPECT_EQ(row.extraInfo, QString(1023, 'r'));
}

TEST_F(TavelornReplyTest, OneRowPerAddressAndNoneForTheOwnAddress) {
    parse(encodeTavelornReply("OLD", "OLD-MAC", "old"), "10.0.0.7");
    parse(encodeTavelornReply("B", "B-MAC", "b"), "10.0.0.10");
    // A second reply from the same address replaces the texts of the first instead of adding a
    // row.
    parse(encodeTavelornReply("NEW", "NEW-MAC", "new"), "10.0.0.7");
    parse(encodeTavelornReply("SELF", "SELF-MAC", "self"), kOwnAddress);
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.rowAt(0).ip, "10.0.0.10");
    const DeviceRow& row = table.rowAt(1);
    EXPECT_EQ(row.ip, "10.0.0.7");
    EXPECT_EQ(row.hostName, "NEW");
    EXPECT_EQ(row.macAddress, "NEW-MAC");
    EXPECT_EQ(row.extraInfo, "new");
}

TEST_F(TavelornReplyTest, TruncationSweep) {
    const QString host = "AMP-ROOM-2", mac = "02-04-a3-1b-2c-3d", remainder = "TVL-220 v3.1.4, 8 ch";
    // The name has 10 characters and its CR LF two, so the MAC address starts at 12. Its 17
    // characters and another CR LF lead to 31.
    const int macStart = 12, remainderStart = 31;  // after "AMP-ROOM-2\r\n" and the MAC line's CR LF
    forEachPrefix(fixtures::tavelornReply(), [&](qsizetype length, const QByteArray& prefix) {
        // Without this, a prefix that adds no row would pass on the row left by the one before.
        table.clear();
        parse(prefix);
        ASSERT_EQ(table.rowCount(), 1) << length;
        const DeviceRow& row = table.rowAt(0);
        EXPECT_EQ(row.hostName, host.left(length)) << length;
        // The limit at zero matters, because left() with a negative length returns the whole
        // string. A prefix of 15 bytes gives "02-", and one of 11, which ends between CR and LF,
        // gives an empty MAC address.
        EXPECT_EQ(row.macAddress, mac.left(std::max<qsizetype>(0, length - macStart))) << length;
        EXPECT_EQ(row.extraInfo, remainder.left(std::max<qsizetype>(0, length - remainderStart))) << length;
    });
}

}  // namespace
