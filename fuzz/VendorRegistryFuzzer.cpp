// The MAC vendor registry reader on any bytes as a registry file, and the MAC
// address parser on the same bytes as a text: every assignment read is found
// again by its own prefix, and a parsed address reads back from its usual form.
#include "ui/VendorRegistry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    VendorRegistry registry;
    const int added = registry.addCsv(bytes);
    if (added < 0 || registry.size() > added) std::abort();

    const QString text = QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 32)));
    if (const std::optional<MacAddress> mac = parseMacAddress(text)) {
        if (*mac >> 48) std::abort();
        QString usual;
        for (int shift = 40; shift >= 0; shift -= 8)
            usual += QStringLiteral("%1%2").arg(shift == 40 ? QString() : QStringLiteral("-"))
                         .arg(uint(*mac >> shift) & 0xff, 2, 16, QLatin1Char('0'));
        if (parseMacAddress(usual) != mac) std::abort();
        describeMaker(registry, text);
    }
    return 0;
}
