/*
 * Checks the Protocol::RAVENNA decoder against the keyed instance-change contract.
 */
#include "fuzz/InstanceChanges.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::checkInstanceChanges(data, size, Protocol::RAVENNA);
}
