// Writes the shared test fixtures, and replies made by the protocols'
// encoders, as the seeds of the fuzz corpus:
//   write_fuzz_seeds <fuzz/corpus folder>
// The seeds are kept in the repository; run this again when a fixture or an
// encoder changes.

#include "protocols/Encoders.h"
#include "tests/support/Fixtures.h"
#include "tests/support/VendorFixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {
// Creates the folder when it is missing and replaces a file of the same name, so a rerun refreshes
// the seeds in place. Nothing is deleted: a seed renamed in main() leaves its old file behind. Two
// seeds in one folder need different names, or the later overwrites the earlier.
void write(const std::filesystem::path& folder, const char* name, const QByteArray& bytes) {
    std::filesystem::create_directories(folder);
    // Binary mode keeps newline bytes from being translated on Windows; the temporary stream
    // closes the file at the end of the statement.
    std::ofstream(folder / name, std::ios::binary).write(bytes.constData(), bytes.size());
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus(argv[1]);
    write(corpus / "ip_audio_module", "seed-reply", fixtures::ipAudioModuleReply());
    write(corpus / "tavelorn", "seed-reply", fixtures::tavelornReply());
    write(corpus / "mdns", "seed-ndi-answer", fixtures::ndiAnswer());
    write(corpus / "mdns", "seed-dante-answer", fixtures::danteAnswer());
    write(corpus / "mdns", "seed-avahi-withdrawal", fixtures::avahiWithdrawal());
    write(corpus / "sap", "seed-ffmpeg-announcement", fixtures::sapAnnouncement());
    write(corpus / "artpoll", "seed-ola-reply", fixtures::artPollReply());
    write(corpus / "livewire", "seed-advertisement", fixtures::liveWireAdvertisement());
    // Both folders get the same four messages, so each harness also starts from the services named
    // for the other.
    for (const char* folder : {"nmos", "ravenna"}) {
        write(corpus / folder, "seed-avahi-nmos-answer", fixtures::avahiNmosAnswer());
        write(corpus / folder, "seed-avahi-ravenna-answer", fixtures::avahiRavennaAnswer());
        write(corpus / folder, "seed-avahi-announcement", fixtures::avahiServicesAnnouncement());
        write(corpus / folder, "seed-avahi-goodbye", fixtures::avahiServicesGoodbye());
    }

    // mac and origin are shared by several encoded seeds below; the PTP identity is derived from
    // mac too.
    const QByteArray mac = hexBytes("02 4c 56 00 00 07");
    const std::uint32_t origin = 0x0A4D0107;  // 10.77.1.7
    write(corpus / "ip_audio_module", "seed-encoded-shifted",
          encodeIPAudioModuleReply(mac, 0x0102, "Mod 7", ModuleLayout::Shifted));
    write(corpus / "mdns", "seed-encoded-answer",
          encodemDNSPtrResponse(hexBytes("04 5f 6e 64 69 04 5f 74 63 70 05 6c 6f 63 61 6c 00"), "PC-7 (Camera 1)"));
    // The same origin and 7 go to the SDP session and to the packet around it, so the two agree.
    write(corpus / "sap", "seed-encoded-deletion",
          encodeSAPPacket(origin, 7, encodeSdpSession("Stream 7", origin, 7), true));
    write(corpus / "artpoll", "seed-encoded-reply", encodeArtPollReply({origin, 0x0102, 0x7FF0, "Node 7", "Node 7", mac}));
    SacnSource source{QByteArray::fromHex("5f1c2b6e0d4a4c3e9b1a2f3d4e5f6a7b"), "Console A", 1, 2, {1, 2, 3, 7, 600}};
    write(corpus / "sacn", "seed-encoded-page", encodeSACNDiscovery(source));
    // One identity as both clock and grandmaster makes this a clock that announces itself.
    const QByteArray identity = clockIdentityOfMac(mac);
    write(corpus / "ptp", "seed-encoded-announce", encodePTPAnnounce({.clockIdentity = identity, .grandmasterIdentity = identity}));
    // Two instances on one host in one message, so the harness starts from input with more than
    // one service to key.
    write(corpus / "nmos", "seed-encoded-registry",
          encodemDNSServiceResponse({{"Registry 7", "_nmos-register._tcp.local", {}, 8235, {"api_ver=v1.3", "pri=100"}},
                                     {"Node 7", "_nmos-node._tcp.local", {}, 80, {"api_proto=https"}}},
                                    "registry-7.local", origin));
    write(corpus / "ravenna", "seed-encoded-device-and-session",
          encodemDNSServiceResponse({{"Box 7", "_rtsp._tcp.local", "_ravenna._sub._rtsp._tcp.local", 9090},
                                     {"Box 7 Session", "_rtsp._tcp.local", "_ravenna_session._sub._rtsp._tcp.local", 9090}},
                                    "box-7.local", origin, true));
    // The vendor harness reads the same bytes both as a registry file and as an address text, so
    // this folder holds seeds for either.
    write(corpus / "vendors", "seed-ma-l", fixtures::kVendorLargeBlocks);
    write(corpus / "vendors", "seed-ma-m", fixtures::kVendorMediumBlocks);
    write(corpus / "vendors", "seed-ma-s", fixtures::kVendorSmallBlocks);
    // 17 characters, within the 32 bytes that harness takes as an address.
    write(corpus / "vendors", "seed-mac-address", "70-b3-d5-a1-2f-ff");
    return 0;
}
