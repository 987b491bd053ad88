#pragma once
// Two network namespaces joined by a veth pair, for benchmarks that take a
// burst of replies: the host one (10.78.0.1/16), where the code under test
// runs, and the device one (10.78.0.2/16), from which each burst is sent with
// sendmmsg through a raw socket, every reply from a source address of its own
// (rows are kept in order of their address, as on a real network). Nothing
// leaves the machine. Needs root.

#include <QByteArray>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace burst {

inline constexpr const char* kHostIP = "10.78.0.1";
inline constexpr int kReplySize = 239;

// Owns the namespaces; deletes them when destroyed.
class Network {
public:
    Network();
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Whether both namespaces are up; why not is printed to stderr.
    bool ready() const { return ready_; }
    // Moves the calling thread into the host namespace (threads and sockets it
    // makes later are born there).
    bool enterHost() const;
    bool enterDevice() const;

    // Sends `replies` to kHostIP:`port` from the device namespace on a thread
    // of its own, as fast as the system takes them, each from 10.78.x.y.
    std::thread send(const std::vector<QByteArray>& replies, std::uint16_t port) const;

private:
    std::string prefix_, hostNs_, deviceNs_;
    bool ready_ = false;
};

// `count` distinct 239-byte IP Audio Module replies; each names its device by
// its sequence number.
std::vector<QByteArray> ipAudioModuleReplies(int count);

}  // namespace burst
