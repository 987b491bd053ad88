/*
 * Shells out to ip to build a veth pair across two namespaces, then injects hand-built IPv4/UDP
 * packets at one end so that they arrive at the other. Both namespace names derive from the
 * process id and are shared by set-up, entry, sending and removal. A caller checks ready(), enters
 * the host namespace before opening its receiving socket, then passes replies to send() and joins
 * the returned thread. Sending runs on its own thread because entering a namespace changes only
 * the calling thread.
 */
#include "BurstNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace burst {

namespace {

// True only when the shell ran the command and it exited with status 0.
bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

bool enter(const std::string& ns) {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    // Closing the descriptor is harmless here, as the thread's membership keeps the namespace in
    // use.
    return entered;
}

// The source address of reply `i`.
in_addr sourceOf(std::size_t i) {
    in_addr a;
    a.s_addr = htonl((10u << 24) | (78u << 16) | static_cast<std::uint32_t>(((i / 250 + 1) << 8) | (i % 250 + 1)));
    return a;
}

}  // namespace

Network::Network()
    : prefix_("lvbn" + std::to_string(::getpid())), hostNs_(prefix_ + "h"), deviceNs_(prefix_ + "d") {
    // The chain stops at the first failing command. Each veth end must be moved before its address
    // is set, since the later commands look for eth0 inside the namespace.
    ready_ = sh("ip netns add " + hostNs_) && sh("ip netns add " + deviceNs_) &&
             sh("ip link add " + prefix_ + "a type veth peer name " + prefix_ + "b") &&
             sh("ip link set " + prefix_ + "a netns " + hostNs_ + " name eth0") &&
             sh("ip link set " + prefix_ + "b netns " + deviceNs_ + " name eth0") &&
             sh("ip -n " + hostNs_ + " addr add " + kHostIP + "/16 brd + dev eth0") &&
             sh("ip -n " + deviceNs_ + " addr add 10.78.0.2/16 brd + dev eth0") &&
             sh("ip -n " + hostNs_ + " link set lo up") && sh("ip -n " + deviceNs_ + " link set lo up") &&
             sh("ip -n " + hostNs_ + " link set eth0 up") && sh("ip -n " + deviceNs_ + " link set eth0 up");
    if (!ready_) std::fprintf(stderr, "could not build the namespaces (root and iproute2 are needed)\n");
}

Network::~Network() {
    // Also runs after a partial set-up, when a namespace may not exist, hence the silenced errors.
    sh("ip netns del " + hostNs_ + " 2>/dev/null");
    sh("ip netns del " + deviceNs_ + " 2>/dev/null");
}

bool Network::enterHost() const { return enter(hostNs_); }
bool Network::enterDevice() const { return enter(deviceNs_); }

std::thread Network::send(const std::vector<QByteArray>& replies, std::uint16_t port) const {
    // The replies are captured by reference and must outlive the thread; the namespace name is
    // copied.
    return std::thread([&replies, port, ns = deviceNs_] {
        if (!enter(ns)) std::abort();
        // IPPROTO_RAW means the packet carries its own IP header, so the source need not be an
        // address of this interface.
        const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        if (fd < 0) std::abort();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, kHostIP, &to.sin_addr);
        constexpr std::size_t kHeaders = sizeof(iphdr) + sizeof(udphdr);
        std::vector<std::vector<char>> packets(replies.size());
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const auto size = static_cast<std::size_t>(replies[i].size());
            // New bytes are zero, so header fields not set below stay 0.
            packets[i].resize(kHeaders + size);
            auto* ip = reinterpret_cast<iphdr*>(packets[i].data());
            ip->version = 4;
            ip->ihl = 5;
            ip->ttl = 64;
            ip->protocol = IPPROTO_UDP;
            ip->saddr = sourceOf(i).s_addr;
            ip->daddr = to.sin_addr.s_addr;  // length, id and checksum: filled in by the system
            auto* udp = reinterpret_cast<udphdr*>(packets[i].data() + sizeof(iphdr));
            udp->source = htons(30718);
            udp->dest = htons(port);
            // Counts header and payload: 8 + 239 = 247 for a 239-byte reply.
            udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + size));
            udp->check = 0;  // none
            std::memcpy(packets[i].data() + kHeaders, replies[i].constData(), size);
        }
        constexpr std::size_t kBatch = 64;
        std::vector<mmsghdr> messages(kBatch);
        std::vector<iovec> iovs(kBatch);
        for (std::size_t sent = 0; sent < packets.size();) {
            const std::size_t n = std::min(kBatch, packets.size() - sent);
            for (std::size_t i = 0; i < n; ++i) {
                iovs[i] = {packets[sent + i].data(), packets[sent + i].size()};
                messages[i].msg_hdr = msghdr{};
                messages[i].msg_hdr.msg_name = &to;
                messages[i].msg_hdr.msg_namelen = sizeof to;
                messages[i].msg_hdr.msg_iov = &iovs[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int done = ::sendmmsg(fd, messages.data(), static_cast<unsigned>(n), 0);
            // The system may accept part of a batch: if it takes 40 of 64, the next batch starts
            // at the 41st packet.
            if (done > 0) sent += static_cast<std::size_t>(done);
        }
        ::close(fd);
    });
}

std::vector<QByteArray> ipAudioModuleReplies(int count) {
    std::vector<QByteArray> replies;
    replies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        QByteArray reply(kReplySize, '\0');
        reply[5] = 0x02;
        const QByteArray name = "device " + QByteArray::number(i);
        // The name's length precedes its text: "device 12" stores 9 here and fills bytes 27 to 35,
        // and the equal-length replace keeps the reply at kReplySize.
        reply[26] = static_cast<char>(name.size());
        reply.replace(27, name.size(), name);
        replies.push_back(reply);
    }
    return replies;
}

}  // namespace burst
