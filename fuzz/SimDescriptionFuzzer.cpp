// The simulator's description files: any text either is refused with a message
// or gives groups whose numbers the simulator can turn into times, counts and
// payloads without overflow.

#include "protocols/Catalogue.h"
#include "tools/sim/SimConfig.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "description accepted with %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const sim::ParseResult parsed = sim::parseOptions(sim::splitDescription(text));
    if (!parsed.config) {
        require(!parsed.error.isEmpty(), "no config and no message");
        return 0;
    }
    const sim::SimConfig& config = *parsed.config;
    require(std::isfinite(config.durationSeconds) && config.durationSeconds >= 0 && config.durationSeconds <= sim::kMaxDurationSeconds,
            "a duration out of range");
    for (const sim::DeviceGroup& group : config.groups) {
        require(isProtocolIndex(group.protocol), "a protocol out of range");
        require(group.count >= 0 && group.count <= 65535 && group.first >= 1 && group.first <= 65535, "a count out of range");
        require(group.addresses.size() <= 65536, "more addresses than devices");
        require(std::isfinite(group.intervalSeconds) && group.intervalSeconds >= 0.01 && group.intervalSeconds <= sim::kMaxIntervalSeconds,
                "an interval out of range");
        require(group.delayMs >= -1 && group.rate >= 0, "a negative delay or rate");
        // The first and the last device of the group, each from its own address.
        for (const int offset : {0, group.count - 1}) {
            if (offset < 0) continue;
            const std::uint32_t address =
                group.addresses.empty() ? 0x0A000001u : group.addresses[std::size_t(offset) % group.addresses.size()];
            const DeviceRecord& device = sim::deviceRecord(group.protocol);
            const DeviceFacts facts = sim::deviceFacts(group, group.first + offset, address);
            device.reply(facts, {});
            if (device.withdrawal) device.withdrawal(facts);
        }
    }
    return 0;
}
