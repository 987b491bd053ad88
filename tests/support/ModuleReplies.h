#pragma once
// IP Audio Module replies for the peers of the namespace suites, built with the
// protocol's own encoder: plain layout, firmware 01.0a (shown "Firm:01.0a").
// Where the exact bytes matter, tests use fixtures::ipAudioModuleReply().

#include "protocols/Encoders.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// The reply of the device `name` with MAC address `mac` (02-0e-3a-0b-c4-ff unless given).
inline QByteArray moduleReply(const QByteArray& name, const QByteArray& mac = QByteArray::fromHex("020e3a0bc4ff")) {
    return encodeIPAudioModuleReply(mac, 0x010a, name, ModuleLayout::Plain);
}

// The same as the bytes a lab peer sends.
inline std::vector<std::uint8_t> moduleReplyBytes(const QByteArray& name,
                                                  const QByteArray& mac = QByteArray::fromHex("020e3a0bc4ff")) {
    const QByteArray reply = moduleReply(name, mac);
    return {reply.begin(), reply.end()};
}
