/*
 * Checks how sACN universe discovery packets decode and what they do to the device table. One
 * hand-written 128-byte packet is the base: the first test holds encoder and decoder to it, and
 * later ones patch it at byte offsets, cut it short or build other packets with that encoder.
 * decode gives the bare row change, while parse fills the table that the tests then read. In the
 * paging and address tests the order of the packets is part of what is tested, since the table
 * keeps what came before.
 */
#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Prefixes.h"

#include <numeric>
#include <optional>

namespace {

// Console A (CID 5f1c2b6e-...-2f3d4e5f6a7b) sends universes 1, 2, 3 and 7 in one page.
const QByteArray kDiscovery = hexBytes(R"(
    00 10  00 00                           # preamble size, post-amble size
    41 53 43 2d 45 31 2e 31 37 00 00 00    # "ASC-E1.17"
    70 70  00 00 00 08                     # root layer: 112 bytes, extended
    5f 1c 2b 6e 0d 4a 4c 3e 9b 1a 2f 3d 4e 5f 6a 7b  # CID
    70 5a  00 00 00 02                     # framing layer: 90 bytes, universe discovery
    43 6f 6e 73 6f 6c 65 20 41 00 00 00 00 00 00 00  # source name "Console A", 64 bytes
    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
    00 00 00 00                            # reserved
    70 10  00 00 00 01                     # discovery layer: 16 bytes, universe list
    00 00                                  # page 0 of 0
    00 01 00 02 00 03 00 07                # universes
)");
// Dashed form of the sixteen CID bytes at offset 22. It is both the row's key and the end of its
// Extra Info, so it has to change along with those bytes.
const QString kCid = QStringLiteral("5f1c2b6e-0d4a-4c3e-9b1a-2f3d4e5f6a7b");

SacnSource consoleA(std::vector<std::uint16_t> universes = {1, 2, 3, 7}) {
    return {QByteArray::fromHex("5f1c2b6e0d4a4c3e9b1a2f3d4e5f6a7b"), "Console A", 0, 0, std::move(universes)};
}

std::vector<std::uint16_t> universesFrom(int first, int count) {
    std::vector<std::uint16_t> universes(std::size_t(count), 0);
    std::iota(universes.begin(), universes.end(), std::uint16_t(first));
    return universes;
}

class SACNDiscoveryTest : public DecoderTest {
protected:
    SACNDiscoveryTest() : DecoderTest(decodeSACNDiscovery, Protocol::SACN) {}

};

TEST_F(SACNDiscoveryTest, FixtureBothWays) {
    // Later tests build their packets with this encoder, so it is first held to bytes written by
    // hand; an error shared by encoder and decoder would otherwise go unseen.
    EXPECT_EQ(encodeSACNDiscovery(consoleA()), kDiscovery);
    const RowChange change = decode(kDiscovery);
    EXPECT_EQ(change.kind, RowChange::Kind::AddOrUpdateKeyed);
    EXPECT_EQ(change.key, kCid);
    EXPECT_EQ(change.row.announceIntervalMSecs, 10000) << "sources send every 10 seconds";
    parse(kDiscovery);
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Console A||universes 1-3, 7; CID " + kCid});
}

// A case has one of three outcomes: a row, no row because the packet is of another kind, or no row
// but a count because a discovery packet does not hold together. The last two differ by notWhole
// alone.
struct PacketCase {
    const char* name;
    QByteArray bytes;
    std::optional<QString> row;  // "Host name|Extra Info"; none: no row
    bool notWhole = false;      // counted as a discovery packet that is not whole
};
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes through WithParamInterface because the fixture already descends from
// testing::Test; TestWithParam would add a second such base.
class SACNPacketTest : public SACNDiscoveryTest, public testing::WithParamInterface<PacketCase> {};

TEST_P(SACNPacketTest, ListsWholeDiscoveryPacketsOnly) {
    const PacketCase& c = GetParam();
    parse(c.bytes);
    // Compared ahead of the early return, so a packet that gives a row is also checked not to be
    // counted.
    EXPECT_EQ(countedNotWhole(c.bytes), c.notWhole);
    if (!c.row) {
        EXPECT_EQ(table.rowCount(), 0);
        return;
    }
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).hostName + "|" + table.rowAt(0).extraInfo, *c.row);
}

// Has to stand below kCid, as objects in one source file are initialised in the order of their
// definitions.
const QString kTail = "; CID " + kCid;

// Offsets used by the patches: root length 16 and vector 18, framing length 38 and vector 40, name
// 44, discovery length 112 and vector 114, page 118. A length counts from its own first byte: 70
// 71 at 16 is 113 bytes and ends at 129, one past the 128 there are. 70 0f at 112 leaves 15 - 8 =
// 7 bytes, three and a half universes. In NameUtf8 the zero at offset 50 ends the name, though "
// A" of the old one still follows.
INSTANTIATE_TEST_SUITE_P(
    Packets, SACNPacketTest,
    testing::Values(
        PacketCase{"UniversesSortedRepeatsOnce", encodeSACNDiscovery(consoleA({9, 3, 4, 3, 1})),
                   "Console A|universes 1, 3-4, 9" + kTail},
        PacketCase{"NoUniverses", encodeSACNDiscovery(consoleA({})), "Console A|universes none" + kTail},
        PacketCase{"FullPage", encodeSACNDiscovery(consoleA(universesFrom(1, 512))), "Console A|universes 1-512" + kTail},
        PacketCase{"HighestUniverse", encodeSACNDiscovery(consoleA({63999, 65535})),
                   "Console A|universes 63999, 65535" + kTail},
        PacketCase{"NameOfAll64Bytes", patched(kDiscovery, 44, std::string(128, '4')),
                   QString(64, u'D') + "|universes 1-3, 7" + kTail},
        PacketCase{"NameUtf8", patched(kDiscovery, 44, "52 c3 a9 67 69 65 00"), QString::fromUtf8("Régie|universes 1-3, 7") + kTail},
        PacketCase{"BytesAfterTheRootLayer", kDiscovery + QByteArray(5, 'x'), "Console A|universes 1-3, 7" + kTail},
        PacketCase{"DataPacket", patched(kDiscovery, 18, "00 00 00 04"), {}},
        // olad 0.10.9 with draft_discovery = true: the 2014 draft's layout
        // (root vector 4, framing vector 4, 119 bytes), no standard discovery.
        PacketCase{"OlaDraftDiscovery",
                   QByteArray::fromHex("001000004153432d45312e313700000070670000000425d07604f554431982475beaa581cdfe7051"
                                       "00000004766d2d4f4c41205365727665720000000000000000000000000000000000000000000000"
                                       "000000000000000000000000000000000000000000000000000000000000000000fad600000001"),
                   {}},
        PacketCase{"SynchronisationPacket", patched(kDiscovery, 40, "00 00 00 01"), {}},
        PacketCase{"OtherIdentifier", patched(kDiscovery, 4, "41 53 43 2d 45 31 2e 31 38"), {}},
        PacketCase{"OtherPreamble", patched(kDiscovery, 0, "00 11"), {}},
        PacketCase{"RootLayerPastTheDatagram", patched(kDiscovery, 16, "70 71"), {}, true},
        PacketCase{"FramingLayerPastTheRootLayer", patched(kDiscovery, 38, "70 5b"), {}, true},
        PacketCase{"DiscoveryLayerPastTheFramingLayer", patched(kDiscovery, 112, "70 11"), {}, true},
        PacketCase{"DiscoveryLayerShorterThanItsHeader", patched(kDiscovery, 112, "70 07"), {}, true},
        PacketCase{"OddUniverseBytes", patched(kDiscovery, 112, "70 0f"), {}, true},
        PacketCase{"FlagsNotSeven", patched(kDiscovery, 38, "60 5a"), {}, true},
        PacketCase{"OtherDiscoveryVector", patched(kDiscovery, 114, "00 00 00 02"), {}, true},
        PacketCase{"PageAfterTheLastPage", patched(kDiscovery, 118, "01 00"), {}, true},
        PacketCase{"MoreThan512Universes", encodeSACNDiscovery(consoleA(universesFrom(1, 513))), {}, true},
        PacketCase{"CutInTheFramingLayer", kDiscovery.first(42), {}, true},
        PacketCase{"CutBeforeTheUniverses", kDiscovery.first(119), {}, true}),
    caseName);

// A source of more than 512 universes sends them in pages: the row lists
// every page of its latest cycle, and a new cycle starts with page 0.
TEST_F(SACNDiscoveryTest, PagesOfACycleMakeOneRow) {
    SacnSource source = consoleA(universesFrom(1, 512));
    source.lastPage = 1;
    // Sends one page and returns the universes the row then lists, without the CID. With no row,
    // or more than one, the text gives the row count instead, so the comparison fails readably.
    const auto send = [&](std::uint8_t page, std::vector<std::uint16_t> universes) {
        source.page = page;
        source.universes = std::move(universes);
        parse(encodeSACNDiscovery(source));
        return table.rowCount() == 1 ? table.rowAt(0).extraInfo.chopped(kTail.size()) : QString("rows: %1").arg(table.rowCount());
    };
    EXPECT_EQ(send(1, {600, 601}), "universes 600-601") << "a later page heard first stands alone";
    EXPECT_EQ(send(0, universesFrom(1, 512)), "universes 1-512");
    EXPECT_EQ(send(1, {600, 601}), "universes 1-512, 600-601");
    EXPECT_EQ(send(1, {600, 601}), "universes 1-512, 600-601") << "the same page again";
    EXPECT_EQ(send(0, {1, 2, 3}), "universes 1-3") << "a new cycle";
    EXPECT_EQ(send(1, {700}), "universes 1-3, 700");
}

// A row per CID: one host may send as several sources; a source on this
// very machine is listed too.
TEST_F(SACNDiscoveryTest, OneRowPerSourceWhateverItsAddress) {
    SacnSource second = consoleA({5});
    // Another last CID byte, 7c for 7b, makes this a second source although it first sends from
    // the same address.
    second.cid[15] = 0x7c;
    second.name = "Console B";
    parse(kDiscovery);
    parse(encodeSACNDiscovery(second));
    parse(encodeSACNDiscovery(consoleA({8})));
    parse(encodeSACNDiscovery(second), kOwnAddress);
    EXPECT_EQ(rows(), (QStringList{"10.0.0.1|Console B||universes 5; CID 5f1c2b6e-0d4a-4c3e-9b1a-2f3d4e5f6a7c",
                                   "10.0.0.7|Console A||universes 8" + kTail}));
}

TEST_F(SACNDiscoveryTest, TruncationSweep) {
    forEachPrefix(kDiscovery, [&](qsizetype length, const QByteArray& prefix) {
        const RowChange change = decode(prefix);
        EXPECT_EQ(change.kind == RowChange::Kind::Nothing, length < kDiscovery.size()) << length;
        // From 22 bytes on the root vector at 18 to 21 is complete and a cut packet is counted; a
        // shorter prefix gives neither row nor count. Bytes 40 to 43, which tell discovery from
        // synchronisation, need not have arrived.
        EXPECT_EQ(countedNotWhole(prefix), length >= 22 && length < kDiscovery.size()) << length;
    });
}

}  // namespace
