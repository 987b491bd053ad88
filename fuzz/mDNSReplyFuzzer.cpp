#include "protocols/Decoders.h"
#include "fuzz/FuzzTarget.h"
#include "protocols/Catalogue.h"

// One pass per service test: NDI (with its name split) and Dante.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int protocol : {Protocol::NDI, Protocol::DanteDevice}) {
        if (fuzz::run(data, size, [protocol](const Datagram& datagram, DeviceTable& table) {
                table.apply(decodemDNSReply(datagram, {protocolRecord(protocol)}));
            }) != 0)
            return -1;
    }
    return 0;
}
