/*
 * Pins the protocol catalogue: for each protocol index, the decoder of either receiver, the label,
 * ports, multicast group and way of opening a row. The expected tables are positional, so
 * reordering the catalogue fails here even if each record stays right. Indexes outside the range
 * must give what index 0 gives.
 */
#include "protocols/Catalogue.h"
#include "protocols/Decoders.h"

#include <gtest/gtest.h>

namespace {

// Which decoder reads what each receiver takes in while a protocol is in force.
TEST(CatalogueTest, UdpEndpointDecoderByProtocolIndex) {
    // Indexes 2 to 4 (NDI and the two Dante entries) share the mDNS decoder.
    const Decoder expected[] = {decodeIPAudioModuleReply, decodeTavelornReply, decodemDNSReply, decodemDNSReply,
                                decodemDNSReply,          decodeSAPAnnouncement, decodeArtPollReply, decodeLiveWireReply};
    for (int i = 0; i < kProtocolCount; ++i) EXPECT_EQ(protocolRecord(i).endpointDecoder, expected[i]) << i;
    EXPECT_EQ(protocolRecord(-1).endpointDecoder, decodeIPAudioModuleReply);
    // 8 is one past the last index.
    EXPECT_EQ(protocolRecord(8).endpointDecoder, decodeIPAudioModuleReply);
}

TEST(CatalogueTest, MulticastReceiverDecoderByProtocolIndex) {
    // Differs from the endpoint table at 0, 1 and 6, the broadcast protocols without a group of
    // their own, where mDNS stands in.
    const Decoder expected[] = {decodemDNSReply, decodemDNSReply,       decodemDNSReply, decodemDNSReply,
                                decodemDNSReply, decodeSAPAnnouncement, decodemDNSReply, decodeLiveWireReply};
    for (int i = 0; i < kProtocolCount; ++i) EXPECT_EQ(protocolRecord(i).multicastDecoder, expected[i]) << i;
    EXPECT_EQ(protocolRecord(-1).multicastDecoder, decodemDNSReply);
}

// Labels, ports, where the probe goes and where the answers come, in selector order.
TEST(CatalogueTest, EveryProtocolsWireFacts) {
    const struct {
        const char* label;
        quint16 port;
        const char* group;  // nullptr: broadcast family
        // Equals the listening port except for LiveWire, which is probed on 4000 and answers on
        // 4001.
        quint16 probePort;
        bool interfaceChoice;
        RowOpening opening;
    } expected[] = {
        {"IP Audio Module", 30718, nullptr, 30718, true, RowOpening::WebPage},
        {"Tavelorn", 30303, nullptr, 30303, true, RowOpening::WebPage},
        {"NDI", 5353, "224.0.0.251", 5353, false, RowOpening::NdiSource},
        {"Dante Controller", 5353, "224.0.0.251", 5353, false, RowOpening::WebPage},
        {"Dante Device", 5353, "224.0.0.251", 5353, false, RowOpening::WebPage},
        {"SAP-AES67", 9875, "239.255.255.255", 9875, false, RowOpening::RtpStream},
        {"Art-Net DMX", 6454, nullptr, 6454, false, RowOpening::WebPage},
        {"LiveWire Advertisement", 4001, "239.192.255.3", 4000, false, RowOpening::LiveWireStream},
    };
    // Has to stop the test: with more protocols than expected rows, the loop would read past the
    // array.
    ASSERT_EQ(std::size(expected), std::size_t(kProtocolCount));
    for (int i = 0; i < kProtocolCount; ++i) {
        const ProtocolRecord& record = protocolRecord(i);
        const auto& e = expected[i];
        EXPECT_EQ(protocolLabel(i), QString::fromLatin1(e.label)) << i;
        EXPECT_EQ(record.port, e.port) << i;
        EXPECT_EQ(protocolPort(i), e.port) << i;
        EXPECT_EQ(record.isMulticast(), e.group != nullptr) << i;
        // For the broadcast family only isMulticast() is pinned, not what the group field holds.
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

}  // namespace
