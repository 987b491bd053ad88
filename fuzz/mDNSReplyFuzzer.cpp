#include "protocols/Decoders.h"
#include "fuzz/FuzzTarget.h"
#include "protocols/Catalogue.h"

// One pass per service test: NDI (with its name split) and Dante alone, then
// the three services as a scan of every protocol tells them apart.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    struct Pass {
        int protocol;
        bool amongAll;
    };
    for (const Pass pass : {Pass{Protocol::NDI, false}, Pass{Protocol::DanteDevice, false}, Pass{Protocol::NDI, true},
                            Pass{Protocol::DanteController, true}, Pass{Protocol::DanteDevice, true}}) {
        if (fuzz::run(data, size, [pass](const Datagram& datagram, DeviceTable& table) {
                table.apply(decodemDNSReply(datagram, {protocolRecord(pass.protocol), pass.amongAll}));
            }) != 0)
            return -1;
    }
    return 0;
}
