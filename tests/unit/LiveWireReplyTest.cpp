/*
 * Feeds LiveWire advertisements to decodeLiveWireReply and checks how the text splits into a name,
 * between the first two double quotes, and an info text after them. The payloads range from the
 * fixture and its prefixes to odd quoting, embedded zeros and overlong names. A payload without a
 * name still gives a row, with empty texts, and a later one from the same address replaces it.
 */
#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Prefixes.h"

namespace {

class LiveWireReplyTest : public DecoderTest {
protected:
    LiveWireReplyTest() : DecoderTest(decodeLiveWireReply, Protocol::LiveWire) {}
};

TEST_F(LiveWireReplyTest, Advertisement) {
    parse(fixtures::liveWireAdvertisement());
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.ip, "10.0.0.7");
    EXPECT_EQ(row.hostName, "Studio A Mic 1");
    EXPECT_EQ(row.macAddress, "");
    // The info starts right behind the closing quote, so its leading space is kept.
    EXPECT_EQ(row.extraInfo, " 239.192.1.10");
}

struct QuoteCase {
    const char* name;
    QByteArray payload;
    QString hostName;
    QString extraInfo;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class LiveWireQuoteTest : public LiveWireReplyTest, public testing::WithParamInterface<QuoteCase> {};

TEST_P(LiveWireQuoteTest, TakesTheFirstQuotedNameAndWhatFollows) {
    parse(GetParam().payload);
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).hostName, GetParam().hostName);
    EXPECT_EQ(table.rowAt(0).macAddress, "");
    EXPECT_EQ(table.rowAt(0).extraInfo, GetParam().extraInfo);
}

const QString kE9 = QString(QChar(0xE9));

// The payloads holding a zero pass their length (8 and 11), because a plain literal would end at
// the zero. Info is cut at 16 bytes before it is decoded: in Utf8CutAt16, 15 ASCII bytes and c3
// remain, no longer valid UTF-8, so c3 shows as the character U+00C3.
INSTANTIATE_TEST_SUITE_P(
    Quotes, LiveWireQuoteTest,
    testing::Values(
        QuoteCase{"NoQuote", "no quote here", "", ""},
        QuoteCase{"Empty", "", "", ""},
        QuoteCase{"OnlyAnOpeningQuote", "lead\"name to the end", "name to the end", ""},
        QuoteCase{"TwoQuotesInARow", "\"\"after", "", "after"},
        QuoteCase{"InfoCutAt16", "\"n\"0123456789abcdefghij", "n", "0123456789abcdef"},
        QuoteCase{"InfoOfFiveBytes", "\"n\"12345", "n", "12345"},
        QuoteCase{"InfoEndsAtZero", QByteArray("\"n\"ab\0cd", 8), "n", "ab"},
        QuoteCase{"ZeroEndsTheName", QByteArray("\"ab\0cd\"info", 11), "ab", "info"},
        QuoteCase{"BytesWidened", "\"\xe9\"\xe9\x01", kE9, kE9 + QChar(1)},
        QuoteCase{"Utf8", "\"R\xc3\xa9gie S\xc3\xbc" "d\"B\xc3\xbchne", QString::fromUtf8("Régie Süd"),
                  QString::fromUtf8("Bühne")},
        QuoteCase{"Utf8CutAt16", "\"n\"0123456789abcde\xc3\xbc", "n", "0123456789abcde" + QString(QChar(0xC3))},
        QuoteCase{"ThirdQuoteIsAnInfoByte", "\"n\"a\"b\"", "n", "a\"b\""},
        // A name over 255 bytes shows its first 255; the info still starts
        // after its closing quote.
        QuoteCase{"LongName", "\"" + QByteArray(300, 'n') + "\"info", QString(255, 'n'), "info"},
        QuoteCase{"LongNameWithoutClosingQuote", "\"" + QByteArray(300, 'n'), QString(255, 'n'), ""}),
    caseName);

TEST_F(LiveWireReplyTest, OneRowPerAddressAndNoneForTheOwnAddress) {
    parse("\"Old\"");
    parse("\"New\"x");
    parse("\"Self\"", kOwnAddress);
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).hostName, "New");
    EXPECT_EQ(table.rowAt(0).extraInfo, "x");
}

TEST_F(LiveWireReplyTest, EncoderQuotesTheNameBeforeTheInfo) {
    const QByteArray advertisement = encodeLiveWireAdvertisement("Studio 7", " 8ch v2.1");
    EXPECT_EQ(advertisement, "ADV DEV \"Studio 7\" 8ch v2.1");
    parse(advertisement);
    // Fields are address, name, MAC and info; the MAC is empty, hence the two bars together.
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Studio 7|| 8ch v2.1"});
}

TEST_F(LiveWireReplyTest, TruncationSweep) {
    const QString name = "Studio A Mic 1", info = " 239.192.1.10";
    // The fixture's name has 14 characters, so the closing quote is at 23 and the info starts at
    // 24.
    const int nameStart = 9, infoStart = 24;  // after the 8 header bytes and the quote; after the closing quote
    forEachPrefix(fixtures::liveWireAdvertisement(), [&](qsizetype length, const QByteArray& prefix) {
        table.clear();
        parse(prefix);
        ASSERT_EQ(table.rowCount(), 1) << length;
        // QString::left() returns the whole string for a negative count, so short prefixes need
        // the clamp to zero. At length 12 the name is "Stu"; at length 5 it is empty.
        EXPECT_EQ(table.rowAt(0).hostName, name.left(std::max<qsizetype>(0, length - nameStart))) << length;
        EXPECT_EQ(table.rowAt(0).extraInfo, info.left(std::max<qsizetype>(0, length - infoStart))) << length;
    });
}

}  // namespace
