/*
 * Connects the Transport interface to the real system: each open makes a UdpReceiver that is
 * handed the sink, and interfaces are listed afresh per call.
 */
#include "scan/Transport.h"
#include "scan/UdpReceiver.h"

namespace {

class SystemTransport final : public Transport {
public:
    std::unique_ptr<ScanSocket> open(const SocketOptions& options, DatagramSink sink) override {
        return std::make_unique<UdpReceiver>(options, std::move(sink));
    }
    std::vector<InterfaceInfo> interfaces() override { return systemInterfaces(); }
};

}  // namespace

std::unique_ptr<Transport> systemTransport() { return std::make_unique<SystemTransport>(); }
