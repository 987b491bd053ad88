/*
 * Passes the fuzzer's bytes to fuzz::run, whose callback decodes a datagram as a Tavelorn reply
 * into a DeviceTable.
 */
#include "protocols/Catalogue.h"
#include "protocols/Decoders.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run(data, size, [](const Datagram& datagram, DeviceTable& table) { table.apply(decodeTavelornReply(datagram, {protocolRecord(Protocol::Tavelorn)})); });
}
