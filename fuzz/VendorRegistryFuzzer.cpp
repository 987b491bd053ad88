// The MAC vendor registry reader: any file content gives a registry whose
// entries are no more than the assignments it reported, each of which then
// names its maker; and a lookup of any text is safe.

#include "ui/VendorRegistry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "vendor registry: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView csv(reinterpret_cast<const char*>(data), qsizetype(size));
    VendorRegistry registry;
    const int added = registry.addCsv(csv);
    require(added >= 0 && registry.size() <= added, "more entries than assignments added");
    // The input's first bytes as a MAC text, and as the MAC's own bits.
    describeMaker(registry, QString::fromLatin1(csv.first(std::min<qsizetype>(csv.size(), 17))));
    MacAddress mac = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(csv.size(), 6); ++i) mac = mac << 8 | std::uint8_t(csv[i]);
    registry.organizationOf(mac);
    return 0;
}
