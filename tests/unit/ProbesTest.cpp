#include "protocols/Catalogue.h"
#include "protocols/Decoders.h"
#include "tests/support/Bytes.h"

#include <gtest/gtest.h>

namespace {

QByteArray probeBytes(int protocolIndex) { return buildProbe(protocolIndex).toQByteArray(); }

struct ProbeCase {
    const char* name;
    int protocolIndex;
    // Spacing only groups the fields; both sides are compared as evenly spaced hex, which makes a
    // mismatch readable.
    const char* hex;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// An index outside the table, -1 or 8, gives the probe of index 0. SAP has an empty probe.
const ProbeCase kProbes[] = {
    {"IPAudioModule", 0, "81 88 53 81 01"},
    {"Tavelorn", 1, "4c 75 6d 69 76 65 73 74 61 0a"},  // "Lumivesta" LF
    {"NDI", 2,
     "0000 0000 0001 0000 0000 0000"  // header, QDCOUNT 1
     "04 5f6e6469 04 5f746370 05 6c6f63616c 00"  // _ndi _tcp local
     "000c 0001"},  // PTR IN
    {"DanteController", 3,
     "0000 0000 0001 0000 0000 0000"
     "14 64656661756c742e5f64616e74652d64646d2d63"  // one 20-byte label with a dot
     "04 5f746370 05 6c6f63616c 00 000c 0001"},
    {"DanteDevice", 4,
     "0000 0000 0001 0000 0000 0000"
     "14 64656661756c742e5f64616e74652d64646d2d64"
     "04 5f756470 05 6c6f63616c 00 000c 0001"},
    {"SAP", 5, ""},
    {"ArtNet", 6, "41 72 74 2d 4e 65 74 00  00 20  00 0e  02  40"},
    {"LiveWire", 7, "52 45 51 20 44 45 56 20 41 4c 4c"},  // "REQ DEV ALL"
    {"NoSelection", -1, "81 88 53 81 01"},
    {"OutOfTable", 8, "81 88 53 81 01"},
};

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, IsExactBytes) {
    EXPECT_EQ(probeBytes(GetParam().protocolIndex).toHex(' '), hexBytes(GetParam().hex).toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(AllProtocols, ProbeTest, testing::ValuesIn(kProbes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeTest, mDNSQueryLengths) {
    // 12 header bytes, 5 for _ndi and 5 for _tcp with their length bytes, 6 for local, 1 end byte
    // and 4 for type and class make 33. The 20-byte label takes 21 instead of 5, which makes 49.
    EXPECT_EQ(buildProbe(2).length(), 33);
    EXPECT_EQ(buildProbe(3).length(), 49);
    EXPECT_EQ(buildProbe(4).length(), 49);
}

TEST(MdnsQueryTest, EmptyTextsWriteZeroLengthLabels) {
    ByteArray probe;
    writeMdnsQuery(probe, "", "ab", "");
    EXPECT_EQ(probe.toQByteArray().toHex(' '),
              hexBytes("0000 0000 0001 0000 0000 0000  00  02 6162  00  00  000c 0001").toHex(' '));
}

TEST(MdnsQueryTest, OverwritesWhatTheProbeHeld) {
    ByteArray fresh;
    writeMdnsQuery(fresh, "_ndi", "_tcp", "local");
    ByteArray reused;
    writeMdnsQuery(reused, "default._dante-ddm-c", "_tcp", "local");  // longer first
    reused[0] = 0xff;
    writeMdnsQuery(reused, "_ndi", "_tcp", "local");
    EXPECT_EQ(reused, fresh);
}

TEST(ProtocolTableTest, LabelsAndPorts) {
    const char* labels[] = {"IP Audio Module", "Tavelorn",    "NDI",          "Dante Controller",
                            "Dante Device",    "SAP-AES67",   "Art-Net DMX",  "LiveWire Advertisement",
                            "All protocols",   "sACN Sources", "PTP Clocks"};
    const quint16 ports[] = {30718, 30303, 5353, 5353, 5353, 9875, 6454, 4001, 30718, 5568, 320};
    for (int i = 0; i < int(std::size(labels)); ++i) {
        EXPECT_EQ(protocolLabel(i), QString::fromLatin1(labels[i])) << i;
        EXPECT_EQ(protocolPort(i), ports[i]) << i;
    }
    EXPECT_EQ(protocolPort(-1), 30718);
    EXPECT_EQ(listedProtocolLabel(kAllProtocolsIndex), QString()) << "not a protocol";
}

TEST(ByteArrayTest, OutOfRangeCarriesIndexAndLength) {
    ByteArray bytes{1, 2, 3};
    try {
        (void)bytes[3];
        FAIL() << "no exception";
    } catch (const DynArrayOutOfRange& e) {
        EXPECT_EQ(e.index(), 3);
        EXPECT_EQ(e.length(), 3);
    }
    EXPECT_THROW((void)bytes[-1], DynArrayOutOfRange);
    const QByteArray payload("ab");
    EXPECT_THROW((void)ByteView(payload)[2], DynArrayOutOfRange);
    EXPECT_EQ(ByteView(payload)[1], 'b');
}

TEST(ByteArrayTest, SetLengthKeepsLeadingBytes) {
    ByteArray bytes{1, 2, 3};
    bytes.setLength(2);
    EXPECT_EQ(bytes, (ByteArray{1, 2}));
    bytes.setLength(4);
    // Only the kept byte and the length are checked after growing, not the values of the added
    // bytes.
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes.length(), 4);
}

TEST(ProbesTest, EveryProbeIsKnownForWhatItIsAndNothingElse) {
    for (const int protocol : kProtocolIndexes) {
        const QByteArray probe = probeBytes(protocol);
        EXPECT_EQ(isProbe(probe), !probe.isEmpty()) << protocol;
        if (probe.isEmpty()) continue;
        EXPECT_FALSE(isProbe(probe + '\0')) << protocol << ": one byte more";
        EXPECT_FALSE(isProbe(probe.chopped(1))) << protocol << ": one byte less";
    }
    EXPECT_FALSE(isProbe(QByteArray()));
    EXPECT_FALSE(isProbe(QByteArrayLiteral("Lumivesta\r\n")));
    EXPECT_FALSE(isProbe(QByteArrayLiteral("dev\r\n02-00-00-00-00-01\r\nv1")));
}

}  // namespace
