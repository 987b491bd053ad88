/*
 * Pins which decoder is chosen for a protocol index, once for the UDP endpoint and once for the
 * multicast receiver.
 */
#include "scan/Routing.h"

#include <gtest/gtest.h>

namespace {

TEST(RoutingTest, UdpEndpointByProtocolIndex) {
    const Decoder expected[] = {Decoder::IPAudioModule, Decoder::Tavelorn, Decoder::mDNS, Decoder::mDNS,
                                Decoder::mDNS, Decoder::SAP, Decoder::ArtNet, Decoder::LiveWire};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(udpEndpointDecoder(i), expected[i]) << i;
    EXPECT_EQ(udpEndpointDecoder(-1), Decoder::IPAudioModule);
    EXPECT_EQ(udpEndpointDecoder(8), Decoder::IPAudioModule);
}

TEST(RoutingTest, MulticastReceiverByProtocolIndex) {
    // Differs from the endpoint at indexes 0, 1 and 6, which go to mDNS here. An index of -1 also
    // gives mDNS, not the IP audio module decoder.
    const Decoder expected[] = {Decoder::mDNS, Decoder::mDNS, Decoder::mDNS, Decoder::mDNS,
                                Decoder::mDNS, Decoder::SAP, Decoder::mDNS, Decoder::LiveWire};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(multicastReceiverDecoder(i), expected[i]) << i;
    EXPECT_EQ(multicastReceiverDecoder(-1), Decoder::mDNS);
}

}  // namespace
