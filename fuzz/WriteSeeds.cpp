// Writes the shared test fixtures as the seeds of the fuzz corpus:
//   write_fuzz_seeds <fuzz/corpus folder>
// The seeds are kept in the repository; run this again when a fixture changes.

#include "tests/support/Fixtures.h"
#include "tests/support/VendorFixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {
void write(const std::filesystem::path& folder, const char* name, const QByteArray& bytes) {
    std::filesystem::create_directories(folder);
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
    write(corpus / "vendors", "seed-ma-l", fixtures::kVendorLargeBlocks);
    write(corpus / "vendors", "seed-ma-m", fixtures::kVendorMediumBlocks);
    write(corpus / "vendors", "seed-ma-s", fixtures::kVendorSmallBlocks);
    write(corpus / "vendors", "seed-mac-address", "70-b3-d5-a1-2f-ff");
    return 0;
}
