#include "protocols/Catalogue.h"
#include "protocols/Decoders.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Which decoder reads what each receiver takes in while a protocol is in force.
TEST(CatalogueTest, UdpEndpointDecoderByProtocolIndex) {
    const Decoder expected[] = {decodeIPAudioModuleReply, decodeTavelornReply,   decodemDNSReply,    decodemDNSReply,
                                decodemDNSReply,          decodeSAPAnnouncement, decodeArtPollReply, decodeLiveWireReply,
                                decodeSACNDiscovery,      decodePTPAnnounce,     nullptr,            nullptr};
    ASSERT_EQ(std::size(expected), kProtocolIndexes.size());
    for (std::size_t i = 0; i < kProtocolIndexes.size(); ++i)
        EXPECT_EQ(protocolRecord(kProtocolIndexes[i]).endpointDecoder, expected[i]) << kProtocolIndexes[i];
    EXPECT_EQ(protocolRecord(-1).endpointDecoder, decodeIPAudioModuleReply);
    EXPECT_EQ(protocolRecord(kAllProtocolsIndex).endpointDecoder, decodeIPAudioModuleReply);
    EXPECT_EQ(protocolRecord(kIndexLimit).endpointDecoder, decodeIPAudioModuleReply);
}

TEST(CatalogueTest, MulticastReceiverDecoderByProtocolIndex) {
    const Decoder expected[] = {decodemDNSReply,     decodemDNSReply,       decodemDNSReply, decodemDNSReply,
                                decodemDNSReply,     decodeSAPAnnouncement, decodemDNSReply, decodeLiveWireReply,
                                decodeSACNDiscovery, decodePTPAnnounce,     nullptr,         nullptr};
    ASSERT_EQ(std::size(expected), kProtocolIndexes.size());
    for (std::size_t i = 0; i < kProtocolIndexes.size(); ++i)
        EXPECT_EQ(protocolRecord(kProtocolIndexes[i]).multicastDecoder, expected[i]) << kProtocolIndexes[i];
    EXPECT_EQ(protocolRecord(-1).multicastDecoder, decodemDNSReply);
    // The mDNS services that read every record of a message, from either receiver.
    EXPECT_EQ(protocolRecord(Protocol::NMOS).changesDecoder, decodeNmosAnswers);
    EXPECT_EQ(protocolRecord(Protocol::RAVENNA).changesDecoder, decodeRavennaAnswers);
}

// Labels, ports, where the probe goes and where the answers come, in selector order.
TEST(CatalogueTest, EveryProtocolsWireFacts) {
    const struct {
        int index;
        const char* label;
        quint16 port;
        const char* group;  // nullptr: broadcast family
        quint16 probePort;
        bool interfaceChoice;
        RowOpening opening;
    } expected[] = {
        {0, "IP Audio Module", 30718, nullptr, 30718, true, RowOpening::WebPage},
        {1, "Tavelorn", 30303, nullptr, 30303, true, RowOpening::WebPage},
        {2, "NDI", 5353, "224.0.0.251", 5353, false, RowOpening::NdiSource},
        {3, "Dante Controller", 5353, "224.0.0.251", 5353, false, RowOpening::WebPage},
        {4, "Dante Device", 5353, "224.0.0.251", 5353, false, RowOpening::WebPage},
        {5, "SAP-AES67", 9875, "239.255.255.255", 9875, false, RowOpening::RtpStream},
        {6, "Art-Net DMX", 6454, nullptr, 6454, false, RowOpening::WebPage},
        {7, "LiveWire Advertisement", 4001, "239.192.255.3", 4000, false, RowOpening::LiveWireStream},
        {9, "sACN Sources", 5568, "239.255.250.214", 5568, false, RowOpening::WebPage},
        {10, "PTP Clocks", 320, "224.0.1.129", 320, false, RowOpening::WebPage},
        {11, "NMOS", 5353, "224.0.0.251", 5353, false, RowOpening::RowAddress},
        {12, "RAVENNA", 5353, "224.0.0.251", 5353, false, RowOpening::RowAddress},
    };
    ASSERT_EQ(std::size(expected), kProtocolIndexes.size());
    for (std::size_t at = 0; at < kProtocolIndexes.size(); ++at) {
        const int i = kProtocolIndexes[at];
        const auto& e = expected[at];
        ASSERT_EQ(i, e.index) << "the catalogue lists the protocols in index order";
        const ProtocolRecord& record = protocolRecord(i);
        EXPECT_EQ(catalogue()[at], &record) << i;
        EXPECT_EQ(protocolLabel(i), QString::fromLatin1(e.label)) << i;
        EXPECT_EQ(record.port, e.port) << i;
        EXPECT_EQ(protocolPort(i), e.port) << i;
        EXPECT_EQ(record.isMulticast(), e.group != nullptr) << i;
        if (e.group) {
            EXPECT_STREQ(record.group, e.group) << i;
        }
        EXPECT_EQ(record.probePort, e.probePort) << i;
        EXPECT_EQ(record.usesInterfaceChoice, e.interfaceChoice) << i;
        EXPECT_EQ(record.opening, e.opening) << i;
        EXPECT_NE(record.help, nullptr) << i;
    }
    EXPECT_EQ(protocolPort(-1), 30718) << "no protocol selected scans like protocol 0";
}

// A protocol that reads several records of a datagram gives every change,
// in order, from either receiver; one of a change a datagram gives that one.
RowChange oneChange(const Datagram& datagram, const DecodeFacts&) {
    return {RowChange::Kind::AddOrUpdate, {datagram.PeerIP, QString::fromLatin1(datagram.bytes)}};
}
void everyLetter(const Datagram& datagram, const DecodeFacts&, RowChanges& changes) {
    for (const char letter : datagram.bytes) changes.push_back({RowChange::Kind::Append, {datagram.PeerIP, QString(QChar(letter))}});
}

TEST(DecodeDatagram, HandsOverEveryChangeOfTheRecordsDecoder) {
    ProtocolRecord record = protocolRecord(Protocol::NDI);
    record.endpointDecoder = oneChange;
    record.multicastDecoder = oneChange;
    Datagram datagram{QByteArray("abc"), QStringLiteral("10.0.0.7")};
    RowChanges buffer{RowChange{}};  // what the buffer held before is not handed over
    QStringList names;
    const auto collect = [&](RowChange&& change) { names << change.row.hostName; };
    EXPECT_TRUE(decodeDatagram(record, true, datagram, {record}, buffer, collect));
    EXPECT_EQ(names, QStringList{"abc"});

    record.changesDecoder = everyLetter;
    for (const bool multicast : {true, false}) {
        names.clear();
        EXPECT_TRUE(decodeDatagram(record, multicast, datagram, {record}, buffer, collect));
        EXPECT_EQ(names, (QStringList{"a", "b", "c"})) << multicast;
    }
    datagram.bytes.clear();
    names.clear();
    EXPECT_FALSE(decodeDatagram(record, true, datagram, {record}, buffer, collect)) << "no change: the next protocol's turn";
    EXPECT_TRUE(names.isEmpty());
}

// Of a receiver's protocols, the first plain one that makes something of a
// datagram has it; every one that reads several records reads it too; a
// datagram found not whole is said once, however many decoders found it so.
// The fakes take a datagram whose text holds their letter (upper case: not whole).
template <char letter>
RowChange plainTakes(const Datagram& datagram, const DecodeFacts& facts) {
    if (datagram.bytes.contains(QChar(letter).toUpper().toLatin1())) facts.noteMalformed();
    if (!datagram.bytes.contains(letter)) return {};
    return {RowChange::Kind::Append, {datagram.PeerIP, QString(QChar(letter))}};
}
template <char letter>
void severalTake(const Datagram& datagram, const DecodeFacts& facts, RowChanges& changes) {
    changes.push_back(plainTakes<letter>(datagram, facts));
    if (changes.back().kind == RowChange::Kind::Nothing) changes.clear();
}

TEST(RouteDatagram, FirstPlainProtocolAndEverySeveralRecordProtocolRead) {
    std::vector<ProtocolRecord> records(4, protocolRecord(Protocol::NDI));
    records[0].multicastDecoder = plainTakes<'a'>;
    records[1].multicastDecoder = plainTakes<'b'>;
    records[2].changesDecoder = severalTake<'c'>;
    records[3].changesDecoder = severalTake<'d'>;
    const std::vector<int> protocols{0, 1, 2, 3};
    const struct {
        const char* bytes;
        QStringList readBy;  // "protocol:host name"
        bool notWhole = false;
    } cases[] = {
        {"ab", {"0:a"}},                   // the first plain protocol has it
        {"b", {"1:b"}},
        {"abcd", {"0:a", "2:c", "3:d"}},  // and the several-record ones read it as well
        {"cd", {"2:c", "3:d"}},
        {"", {}},
        {"AC", {}, true},
        {"aBCD", {"0:a"}, true},
    };
    RowChanges buffer;
    for (const auto& c : cases) {
        QStringList readBy;
        const bool notWhole = routeDatagram(
            protocols, [&](int protocol) -> const ProtocolRecord& { return records[std::size_t(protocol)]; }, true,
            Datagram{QByteArray(c.bytes), QStringLiteral("10.0.0.7")}, false, buffer,
            [&](int protocol, RowChange&& change) { readBy << QStringLiteral("%1:%2").arg(protocol).arg(change.row.hostName); });
        EXPECT_EQ(readBy, c.readBy) << c.bytes;
        EXPECT_EQ(notWhole, c.notWhole) << c.bytes;
    }
}

}  // namespace
