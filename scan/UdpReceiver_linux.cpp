// Linux: a plain socket read with recvmmsg, many datagrams per call (Qt reads
// one per call and drains a full queue several times slower). IP_PKTINFO tells
// the arrival interface, MSG_TRUNC an oversize datagram, SO_MEMINFO and SO_RXQ_OVFL the drops;
// an eventfd wakes the loop for a close.

#include "scan/UdpReceiver.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Datagrams asked for per recvmmsg call. run() also takes a call that returns fewer as the sign
// that the queue is drained.
constexpr int kBatchSize = 64;
// A slot holds the largest datagram delivered; a larger one comes back with
// MSG_TRUNC and is dropped.
constexpr std::size_t kSlotSize = kMaxDatagramSize;

ScanError systemError(int error) { return ScanError(qt_error_string(error)); }

// Leaves errno as setsockopt set it, so a caller can read the reason right after a false.
bool setOption(int fd, int level, int option, int value) {
    return ::setsockopt(fd, level, option, &value, sizeof value) == 0;
}

sockaddr_in socketAddress(const QHostAddress& address, quint16 port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address.isNull() ? INADDR_ANY : address.toIPv4Address());
    return sa;
}

}  // namespace

// State shared by the owner's thread and the loop thread. What the loop reads is set before
// listen() starts it and stays unchanged, except `stopping` and `drops`, which change while it
// runs and are therefore atomic.
struct UdpReceiver::Impl {
    Options options;
    Sink sink;
    int fd = -1;
    int wakeFd = -1;
    quint16 port = 0;
    int bufferBytes = 0;
    std::thread loop;
    std::atomic<bool> stopping{false};
    std::atomic<qint64> drops{0};
    int refusedOptions = 0;

    void run();
};

// The destructor does not run when a constructor throws, and Impl closes no descriptors itself, so
// each failure after socket() has to close the socket before it throws.
UdpReceiver::UdpReceiver(const Options& options, Sink sink) : d(std::make_unique<Impl>()) {
    d->options = options;
    d->sink = std::move(sink);
    d->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (d->fd < 0) throw systemError(errno);
    // Without these the receiver cannot do its work: refused, the socket is not opened.
    struct Option {
        int level, option, value;
    };
    // Set before the bind, because address sharing is weighed when the port is bound.
    for (const Option& o : {Option{SOL_SOCKET, SO_REUSEADDR, options.shareAddress ? 1 : 0}, Option{SOL_SOCKET, SO_BROADCAST, 1},
                            Option{IPPROTO_IP, IP_PKTINFO, 1}}) {
        if (!setOption(d->fd, o.level, o.option, o.value)) {
            // Saved first, since close() may overwrite errno.
            const int error = errno;
            ::close(d->fd);
            throw systemError(error);
        }
    }
    // These it can do without; what the system refuses is counted.
    // IP_MULTICAST_ALL off: only the groups this socket joined, as on other
    // systems (Linux would otherwise deliver every group any socket of the host
    // joined at this port).
    for (const Option& o : {Option{SOL_SOCKET, SO_RXQ_OVFL, 1}, Option{IPPROTO_IP, IP_MULTICAST_ALL, 0},
                            Option{SOL_SOCKET, SO_RCVBUF, kRequestedReceiveBuffer}})
        if (!setOption(d->fd, o.level, o.option, o.value)) ++d->refusedOptions;
    // Reads back what was really granted: Linux caps the request at its own limit and doubles the
    // value for its bookkeeping, so a fully granted 4 MiB reads as 8 MiB.
    socklen_t length = sizeof d->bufferBytes;
    if (::getsockopt(d->fd, SOL_SOCKET, SO_RCVBUF, &d->bufferBytes, &length) != 0) d->bufferBytes = 0;

    const sockaddr_in any = socketAddress({}, options.port);
    if (::bind(d->fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) < 0) {
        const int error = errno;
        ::close(d->fd);
        throw bindRefused(options.port, error == EADDRINUSE ? BindRefusal::InUse
                                        : error == EACCES   ? BindRefusal::NotPermitted
                                                            : BindRefusal::Other);
    }
    // With options.port 0 the system picks the port, so the real one is known only by asking after
    // the bind.
    sockaddr_in bound{};
    length = sizeof bound;
    if (::getsockname(d->fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        const int error = errno;
        ::close(d->fd);
        throw systemError(error);
    }
    d->port = ntohs(bound.sin_port);

    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0) {
        const int error = errno;
        ::close(d->fd);
        throw systemError(error);
    }
}

// The order matters: `stopping` is set before the wake-up so the woken loop finds it true, and the
// join comes before the closes because run() uses both descriptors until it returns. The join also
// waits for a sink call in progress, so the sink must not destroy its own receiver.
UdpReceiver::~UdpReceiver() {
    if (d->loop.joinable()) {
        d->stopping = true;
        const std::uint64_t one = 1;
        // The result can be ignored: if the write fails, the loop still sees `stopping` once its
        // wait of at most kLoopWaitMs ends.
        [[maybe_unused]] const auto written = ::write(d->wakeFd, &one, sizeof one);
        d->loop.join();
    }
    ::close(d->wakeFd);
    ::close(d->fd);
}

void UdpReceiver::sendTo(const QByteArray& payload, const QHostAddress& to, quint16 port, int interfaceIndex,
                         const QHostAddress& source) {
    sockaddr_in destination = socketAddress(to, port);
    iovec iov{const_cast<char*>(payload.constData()), static_cast<std::size_t>(payload.size())};
    msghdr msg{};
    msg.msg_name = &destination;
    msg.msg_namelen = sizeof destination;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Aligned because the header is filled in place through a cmsghdr pointer.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    // With index 0 and a null source no control message is attached, and the routing table decides
    // alone. Either one is enough to attach it; the other then stays zero, which leaves that part
    // to the system.
    if (interfaceIndex > 0 || !source.isNull()) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = IPPROTO_IP;
        cmsg->cmsg_type = IP_PKTINFO;
        cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = interfaceIndex;
        info.ipi_spec_dst.s_addr = htonl(source.isNull() ? INADDR_ANY : source.toIPv4Address());
        std::memcpy(CMSG_DATA(cmsg), &info, sizeof info);
    }
    if (::sendmsg(d->fd, &msg, 0) < 0) throw systemError(errno);
}

void UdpReceiver::joinGroup(const QHostAddress& group, int interfaceIndex) {
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(group.toIPv4Address());
    request.imr_ifindex = interfaceIndex;
    // EADDRINUSE: this socket is a member there already (a join by index 0
    // that the system routed to this interface); another socket must not join too.
    if (::setsockopt(d->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) < 0 && errno != EADDRINUSE)
        throw systemError(errno);
}

// The request names the interface by index alone, so nothing about it has to be looked up first.
// The result is not read.
void UdpReceiver::leaveGroup(const QHostAddress& group, int interfaceIndex) {
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(group.toIPv4Address());
    request.imr_ifindex = interfaceIndex;
    ::setsockopt(d->fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request);
}

// A second call does nothing. The thread holds a bare pointer to Impl, which stays valid because
// the destructor joins before `d` is freed.
void UdpReceiver::listen() {
    if (!d->loop.joinable()) d->loop = std::thread([impl = d.get()] { impl->run(); });
}

quint16 UdpReceiver::port() const { return d->port; }
// True from the first listen() until destruction, as only the destructor joins the thread.
bool UdpReceiver::listening() const { return d->loop.joinable(); }
int UdpReceiver::receiveBufferBytes() const { return d->bufferBytes; }
qint64 UdpReceiver::kernelDrops() const {
    // The socket's own count, current even when no datagram came after the
    // drops; the count carried by the last datagram where the system lacks it.
    std::uint32_t memory[SK_MEMINFO_VARS] = {};
    // The kernel writes back how many bytes it filled, and the drop count is used only if the
    // answer reaches that far. Taking the larger value keeps the result from falling below what
    // the loop last saw.
    socklen_t length = sizeof memory;
    if (::getsockopt(d->fd, SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 && length > SK_MEMINFO_DROPS * sizeof(std::uint32_t))
        return std::max<qint64>(memory[SK_MEMINFO_DROPS], d->drops.load(std::memory_order_relaxed));
    return d->drops.load(std::memory_order_relaxed);
}
int UdpReceiver::refusedOptions() const { return d->refusedOptions; }

// The outer loop waits for data, the inner one drains the queue. The sink is called on this
// thread, so nothing is read while it runs.
void UdpReceiver::Impl::run() {
    // Room for both control messages of a datagram; with less, the kernel would cut one off.
    constexpr std::size_t kControlSize = CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(std::uint32_t));
    std::vector<char> buffers(kBatchSize * kSlotSize);
    std::vector<char> controls(kBatchSize * kControlSize);
    mmsghdr messages[kBatchSize];
    iovec iovs[kBatchSize];
    sockaddr_in peers[kBatchSize];

    while (!stopping.load(std::memory_order_relaxed)) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kLoopWaitMs);
        // A timeout, an interrupted wait and a wake-up all go back to the test of `stopping`. The
        // eventfd is never read, which does no harm since `stopping` is set before it is written.
        if (ready <= 0 || fds[1].revents != 0) continue;

        std::vector<Datagram> batch;
        while (!stopping.load(std::memory_order_relaxed)) {
            // The headers are rebuilt for each call because recvmmsg overwrites their name and
            // control lengths and flags.
            for (int i = 0; i < kBatchSize; ++i) {
                iovs[i] = {buffers.data() + i * kSlotSize, kSlotSize};
                messages[i].msg_hdr = msghdr{};
                messages[i].msg_hdr.msg_name = &peers[i];
                messages[i].msg_hdr.msg_namelen = sizeof peers[i];
                messages[i].msg_hdr.msg_iov = &iovs[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_control = controls.data() + i * kControlSize;
                messages[i].msg_hdr.msg_controllen = kControlSize;
                messages[i].msg_len = 0;
            }
            // Read before the receive, so a datagram never carries a later number than the one
            // current when it was taken in. If the counter goes from 4 to 5 during the call, the
            // whole call's datagrams say 4.
            const quint64 scan = options.scanGeneration ? options.scanGeneration->load() : 0;
            const int received = ::recvmmsg(fd, messages, kBatchSize, MSG_DONTWAIT, nullptr);
            // An empty queue ends the drain here as an error return, since the call does not wait.
            if (received <= 0) break;
            for (int i = 0; i < received; ++i) {
                msghdr& header = messages[i].msg_hdr;
                // Stays 0 when no arrival report came, so such a datagram fails a set
                // acceptInterface.
                int arrival = 0;
                for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                        in_pktinfo info;
                        std::memcpy(&info, CMSG_DATA(c), sizeof info);
                        arrival = info.ipi_ifindex;
                    } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                        std::uint32_t dropped;
                        std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
                        // Stored, not added, because the kernel reports a running total for the
                        // socket. It is read ahead of the checks below, so a datagram that is then
                        // skipped still updates it.
                        drops.store(dropped, std::memory_order_relaxed);
                    }
                }
                if (header.msg_flags & MSG_TRUNC) continue;
                if (options.acceptInterface != 0 && arrival != options.acceptInterface) continue;
                const unsigned length = messages[i].msg_len;
                if (length == 0 && !options.deliverEmpty) continue;
                char text[INET_ADDRSTRLEN];
                ::inet_ntop(AF_INET, &peers[i].sin_addr, text, sizeof text);
                // The payload is copied, as the next call reuses the slot.
                batch.push_back(Datagram{QByteArray(buffers.data() + i * kSlotSize, length),
                                         QString::fromLatin1(text), ntohs(peers[i].sin_port), scan, arrival});
            }
            // Fewer than 64 means the queue ran empty; whatever arrives afterwards makes the next
            // poll return at once. Full calls add up to 64 each, so a batch passed on below holds
            // 1024 to 1087 datagrams.
            if (received < kBatchSize) break;
            // Hand over as it goes, so a long flood is handled while it lasts.
            if (batch.size() >= 1024) sink(std::exchange(batch, {}));
        }
        // Also reached when `stopping` cuts the drain short, so the sink can still be called while
        // the destructor waits in join.
        if (!batch.empty()) sink(std::move(batch));
    }
}
