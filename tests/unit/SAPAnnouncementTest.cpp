/*
 * Checks the SAP decoder from raw bytes to table rows, and the SAP encoder against it. Most tests
 * hand a payload and a sender address to the fixture's parse() and then read the shared table,
 * where each sender has at most one row. Announcements add or replace that row, deletions remove
 * it, and the machine's own address is never listed. A parameterized suite covers the SDP text
 * rules with bare text and no SAP header, and a sweep over truncated datagrams checks that a
 * cut-off announcement still gives a sensible row.
 */
#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Prefixes.h"

namespace {

// The text ends in two spaces: one follows each attribute value and one more closes the attribute
// piece. All attributes share a single "a=".
const QString kFfmpegExtraInfo = "m=audio 5004 RTP/AVP 96 a=tool:libavformat 59.27.100 rtpmap:96 L24/48000/2  ";
// The first octet sits in the highest byte, which is the order the encoder writes it in.
constexpr std::uint32_t k10_77_1_7 = (10u << 24) | (77u << 16) | (1u << 8) | 7u;

class SAPAnnouncementTest : public DecoderTest {
protected:
    SAPAnnouncementTest() : DecoderTest(decodeSAPAnnouncement, Protocol::SAP) {}
};

TEST_F(SAPAnnouncementTest, FfmpegAnnouncement) {
    // Its SAP header holds a LF (the source address ends in 10), which only
    // splits the ignored first line.
    parse(fixtures::sapAnnouncement());
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.ip, "10.0.0.7");
    EXPECT_EQ(row.hostName, "Stage Left");
    EXPECT_EQ(row.macAddress, "");
    EXPECT_EQ(row.extraInfo, kFfmpegExtraInfo);
}

TEST_F(SAPAnnouncementTest, DeletionRemovesTheStreamsRow) {
    // Takes the bytes by value, so the shared fixture datagram stays as it is.
    const auto withFlags = [](QByteArray bytes, char flags) {
        bytes[0] = flags;
        return bytes;
    };
    // 0x24 is 0x20, the version 1 in the top three bits, plus 0x04, the bit that turns an
    // announcement into a deletion.
    const QByteArray deletion = withFlags(fixtures::sapAnnouncement(), char(0x24));  // version 1, message type: deletion
    parse(deletion);
    EXPECT_EQ(table.rowCount(), 0) << "a deletion of an unlisted stream adds nothing";

    parse(fixtures::sapAnnouncement());
    parse(fixtures::sapAnnouncement(), "10.0.0.8");
    parse(fixtures::sapAnnouncement(), kOwnAddress);
    // Three announcements give two rows, because the one from the own address is not listed.
    ASSERT_EQ(table.rowCount(), 2);
    QByteArray otherSession = deletion;
    // The new name has the same length as the old one, so nothing but the session name differs
    // from the real deletion.
    otherSession.replace("s=Stage Left", "s=Stage Rite");
    parse(otherSession);
    parse(withFlags(deletion, char(0x04)));  // version 0: not read as SAP
    parse(deletion, kOwnAddress);
    EXPECT_EQ(table.rowCount(), 2) << "another session, another version, the own address: the row stays";

    parse(deletion);
    // Both senders announced the same session, so the sender's address has to take part in
    // choosing the row to remove.
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).ip, "10.0.0.8");
    // A deletion that names no session (only the origin) removes the sender's row.
    parse(QByteArray::fromHex("24 00 12 34 0a 00 00 08") + "o=- 1 1 IN IP4 10.0.0.8\r\n", "10.0.0.8");
    EXPECT_EQ(table.rowCount(), 0);
}

struct SdpCase {
    const char* name;
    QByteArray payload;
    QString hostName;
    QString extraInfo;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's bytes.
void PrintTo(const SdpCase& c, std::ostream* os) { *os << c.name; }

// The fixture already is a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class SAPTextTest : public SAPAnnouncementTest, public testing::WithParamInterface<SdpCase> {};

TEST_P(SAPTextTest, ComposesTheRow) {
    parse(GetParam().payload);
    // Holds for the empty payload too: a datagram without any usable line still lists its sender.
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.hostName, GetParam().hostName);
    EXPECT_EQ(row.macAddress, "");
    EXPECT_EQ(row.extraInfo, GetParam().extraInfo);
}

// The terminator follows every line, the last included. With three LFs, two empty lines stand
// between neighbours, and the result must not change.
QByteArray typicalStream(const char* end) {
    QByteArray text;
    for (const char* line : {"v=0", "o=- 1 1 IN IP4 192.168.1.10", "s=Stage Left", "c=IN IP4 239.69.1.10/32",
                             "t=0 0", "m=audio 5004 RTP/AVP 96", "a=rtpmap:96 L24/48000/2", "a=ptime:1"})
        text += QByteArray(line) + end;
    return text;
}
// Of the eight lines only m= and the two a= lines show here; s= becomes the host name, and v=, o=,
// c= and t= leave no trace.
const QString kTypicalExtraInfo = "m=audio 5004 RTP/AVP 96 a=rtpmap:96 L24/48000/2 ptime:1  ";

QByteArray attributeLines(int count, int length) {
    QByteArray text;
    for (int i = 0; i < count; ++i) text += "a=" + QByteArray(length, char('a' + i)) + "\n";
    return text;
}
// The matching expectation: the bare values, each followed by a space, without the "a=" that the
// caller puts in front once.
QString attributeText(int count, int length) {
    QString text;
    for (int i = 0; i < count; ++i) text += QString(length, QChar('a' + i)) + " ";
    return text;
}

// Some payloads depend on how they are spelled. ZeroEndsTheValue passes its length of 15, since a
// plain literal would end at its first zero byte. In Utf8 the literal is split before "d", which
// would otherwise be read as another digit of the hex escape. LineCutAt1024 sends a line of 2 +
// 1498 = 1500 bytes, of which "i=" and 1022 characters remain; the rest is skipped up to the line
// end, so "s=after" is still read.
INSTANTIATE_TEST_SUITE_P(
    Lines, SAPTextTest,
    testing::Values(
        SdpCase{"CrLf", typicalStream("\r\n"), "Stage Left", kTypicalExtraInfo},
        SdpCase{"Lf", typicalStream("\n"), "Stage Left", kTypicalExtraInfo},
        SdpCase{"Cr", typicalStream("\r"), "Stage Left", kTypicalExtraInfo},
        SdpCase{"LfCr", typicalStream("\n\r"), "Stage Left", kTypicalExtraInfo},
        SdpCase{"EmptyLinesBetween", typicalStream("\r\n\r\n"), "Stage Left", kTypicalExtraInfo},
        SdpCase{"ThirdTerminatorIsAnEmptyLine", typicalStream("\n\n\n"), "Stage Left", kTypicalExtraInfo},
        SdpCase{"InfoAndUrlPieces", "s=S\nu=http://10.0.0.7/\ni=Desk feed\na=recvonly\n", "S",
                "info=Desk feed a=recvonly  url=http://10.0.0.7/ "},
        SdpCase{"LaterInfoWins", "i=session\nm=audio 1 RTP/AVP 96\ni=media\n", "",
                "m=audio 1 RTP/AVP 96 info=media "},
        SdpCase{"LastMediaWins", "m=audio 1 RTP/AVP 96\nm=audio 2 RTP/AVP 97\n", "", "m=audio 2 RTP/AVP 97 "},
        SdpCase{"EmptyAttributeStillCounts", "a=\n", "", "a=  "},
        SdpCase{"EmptyValuesLeaveTheirPieceOut", "s=\nm=\ni=\nu=\n", "", ""},
        SdpCase{"KeysAreCaseSensitive", "S=Upper\nM=audio\nA=x\n", "", ""},
        SdpCase{"SecondByteMustBeEquals", "sx=y\ns\n=s=z\n", "", ""},
        SdpCase{"ZeroEndsTheValue", QByteArray("s=Sta\0ge\na=x\0y\n", 15), "Sta", "a=x  "},
        // UTF-8 unless a session-level "a=charset:" names another set.
        SdpCase{"Utf8", "s=R\xc3\xa9gie S\xc3\xbc" "d\ni=B\xc3\xbchne\n", QString::fromUtf8("Régie Süd"),
                QString::fromUtf8("info=Bühne ")},
        SdpCase{"Latin1WithoutCharsetIsInvalidUtf8", "s=Caf\xe9 \x80\n", QString::fromUtf8("Caf\uFFFD \uFFFD"), ""},
        SdpCase{"Windows1252Charset", "a=charset:windows-1252\ns=Caf\xe9 \x80\n", QString::fromUtf8("Café €"),
                "a=charset:windows-1252  "},
        SdpCase{"Latin1CharsetAlsoConvertsTheExtraInfo", "a=charset:ISO-8859-1\ns=Caf\xe9 \x80\ni=B\xfchne\n",
                QString::fromUtf8("Café \u0080"), QString::fromUtf8("info=Bühne a=charset:ISO-8859-1  ")},
        SdpCase{"MediaLevelCharsetIsNotTheSessions", "s=Caf\xe9\nm=audio 1 RTP/AVP 96\na=charset:ISO-8859-1\n",
                QString::fromUtf8("Caf\uFFFD"), "m=audio 1 RTP/AVP 96 a=charset:ISO-8859-1  "},
        SdpCase{"UnknownCharsetReadsAsUtf8OrAnsi", "a=charset:x-unknown\ns=Caf\xe9 \x80\n",
                QString::fromUtf8("Café €"), "a=charset:x-unknown  "},
        SdpCase{"Empty", "", "", ""},
        SdpCase{"SessionAndMediaCutAt255", "s=" + QByteArray(300, 's') + "\nm=" + QByteArray(300, 'm'),
                QString(255, 's'), "m=" + QString(255, 'm') + " "},
        SdpCase{"LineCutAt1024", "i=" + QByteArray(1498, 'i') + "\ns=after", "after",
                "info=" + QString(1022, 'i') + " "},
        // Ten values of 100 bytes and their spaces fill 1010 bytes; the
        // eleventh is cut at 1023.
        SdpCase{"AttributesStopAt1023", attributeLines(12, 100), "",
                "a=" + attributeText(10, 100) + QString(13, 'k') + " "}),
    caseName);

TEST_F(SAPAnnouncementTest, OneRowPerAddressAndNoneForTheOwnAddress) {
    parse("s=First\nm=audio 1 RTP/AVP 96\n");
    parse("s=Second\na=x\n");
    parse("s=Self\n", kOwnAddress);
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).hostName, "Second");
    // No media piece is left from the first announcement: the second replaces the whole row rather
    // than merging into it.
    EXPECT_EQ(table.rowAt(0).extraInfo, "a=x  ");

    // An empty payload is not ignored; it keeps the sender's row and blanks its texts.
    parse("");
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).hostName, "");
    EXPECT_EQ(table.rowAt(0).extraInfo, "");
}

TEST_F(SAPAnnouncementTest, EncoderWritesHeaderOriginAndPayloadType) {
    const QByteArray announcement = encodeSAPPacket(k10_77_1_7, 0xBEEF, "v=0\r\n", false);
    // The header is the flags, a zero byte, the hash and the origin, both with the high byte
    // first. The length 21 is 15 for the type, 1 for its zero byte and 5 for the text; it must be
    // given because of that zero.
    EXPECT_EQ(announcement, hexBytes("20 00 be ef 0a 4d 01 07") + QByteArray("application/sdp\0v=0\r\n", 21));
    const QByteArray deletion = encodeSAPPacket(k10_77_1_7, 0xBEEF, "v=0\r\n", true);
    EXPECT_EQ(static_cast<std::uint8_t>(deletion[0]), 0x24);  // T bit: deletion
    // The deletion repeats the full description, which lets the decoder compare the session name
    // before it removes a row.
    EXPECT_EQ(deletion.mid(1), announcement.mid(1));
}

// An encoded stream is listed by its announcement and goes with its deletion.
TEST_F(SAPAnnouncementTest, EncodedAnnouncementAndDeletion) {
    const QByteArray sdp = encodeSdpSession("Stream 7", k10_77_1_7, 7);
    parse(encodeSAPPacket(k10_77_1_7, 7, sdp, false));
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Stream 7||m=audio 5004 RTP/AVP 96 a=rtpmap:96 L24/48000/2 ptime:1  "});
    parse(encodeSAPPacket(k10_77_1_7, 7, sdp, true));
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(SAPAnnouncementTest, TruncationSweep) {
    const QByteArray& full = fixtures::sapAnnouncement();
    // The offset just past "s=", where the name begins; a prefix five bytes longer than this shows
    // "Stage".
    const qsizetype session = full.indexOf("s=Stage Left") + 2;
    const qsizetype firstAttribute = full.indexOf("a=tool") + 2;
    forEachPrefix(full, [&](qsizetype length, const QByteArray& prefix) {
        // Without this a prefix that failed to list anything would pass on the row of the one
        // before.
        table.clear();
        parse(prefix);
        ASSERT_EQ(table.rowCount(), 1) << length;
        const DeviceRow& row = table.rowAt(0);
        // The clamp matters: QString::left() returns the whole string for a negative count, which
        // would expect the full name before its line has begun.
        EXPECT_EQ(row.hostName, QString("Stage Left").left(std::max<qsizetype>(0, length - session))) << length;
        // In this datagram the tool attribute comes before the media line, so nothing shows until
        // its "a=" is complete. Later prefixes start with "a=" until the media value begins, then
        // with "m=", as the media piece is put first.
        if (length < firstAttribute) EXPECT_EQ(row.extraInfo, "") << length;
        else EXPECT_TRUE((row.extraInfo.startsWith("a=") || row.extraInfo.startsWith("m=")) && row.extraInfo.endsWith("  "))
            << length << " " << row.extraInfo.toStdString();
    });
    // The table still holds the row of the last prefix, so the sweep has to end with one that
    // carries the complete text.
    EXPECT_EQ(table.rowAt(0).extraInfo, kFfmpegExtraInfo);
}

}  // namespace
