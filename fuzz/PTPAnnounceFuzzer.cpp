/*
 * Runs decodePTPAnnounce on each fuzz input under the listen-only contract.
 */
#include "fuzz/ListenOnlyContract.h"
#include "protocols/Decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::runListenOnly(data, size, ptpProtocol(), decodePTPAnnounce);
}
