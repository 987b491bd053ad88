/*
 * Plays groups of devices on the network from a single thread: sockets receive probes, and a queue
 * ordered by time decides when replies and announcements leave. open() has to succeed before
 * run(), as it finds the local addresses, builds the devices, binds the sockets and queues the
 * first announcements. In run() a datagram passes through drain() and received(), which queues one
 * job for each group that recognises it; runJob() later turns the job into messages, and sendAll()
 * sends each from its device's address. Jobs put themselves back in the queue for pacing and for
 * repeated announcements. When the loop ends, the announcing devices are withdrawn.
 */
#include "tools/sim/Simulator.h"

#include "protocols/Catalogue.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// The handler does no more than set this flag, because little else is allowed inside a signal
// handler. run() tests it on each turn of its loop.
volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

// Every wire fact comes from the protocols' records and device records.
constexpr int kBatch = 256;

// Whether the devices of `protocol` announce rather than answer a probe.
bool announces(int protocol) { return deviceRecord(protocol).hears == nullptr; }

// The port a device of `protocol` listens at for its probe (0: none).
quint16 listenPort(int protocol) { return announces(protocol) ? 0 : protocolRecord(protocol).probePort; }

// Takes address and port in host order, the order used for addresses throughout this code, and
// converts them here.
sockaddr_in endpoint(std::uint32_t address, quint16 port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    return to;
}

std::uint32_t parseGroup(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// One simulated device, with its address in host order. Either `reply` is built in advance and
// `facts` is empty, or `facts` is kept and runJob() builds the reply for each question.
struct Device {
    std::uint32_t address;
    int ifindex;
    QByteArray reply;     // the reply to every probe, or the announcement
    QByteArray deletion;  // the withdrawal of an announcing device
    DeviceFacts facts;    // where the reply repeats the probe's question
};

// `described` is a copy of the configured group, because buildDevices() fills in an address when
// the configuration gives none.
struct Group {
    DeviceGroup described;
    std::vector<Device> devices;
};

// Work for a whole group, not for one device. A paced group is sent in slices, and `next` carries
// the position from one slice to the next.
struct Job {
    enum Kind { Reply, Announce } kind;
    std::size_t group;
    sockaddr_in destination;
    QByteArray question;   // what the reply repeats of the probe
    std::size_t next = 0;  // first device not yet sent, when paced
};

// Points at data owned elsewhere, so payload and device must stay in place until sendAll()
// returns.
struct Message {
    const QByteArray* payload;
    const Device* device;
};

}  // namespace

struct Simulator::Impl {
    SimConfig config;
    std::vector<Group> groups;
    std::map<quint16, int> listeners;  // port -> socket
    int announcer = -1;                // SAP sender
    // Keyed by due time, so begin() is the next job to run; a multimap, as several jobs may fall
    // due at the same instant.
    std::multimap<Clock::time_point, Job> jobs;
    // Keyed in host order, so it iterates in numeric order of address. It also serves as the test
    // of whether an address is local.
    std::map<std::uint32_t, int> interfaceOf;  // local address -> interface index
    std::set<int> multicastInterfaces;
    long long sent = 0;
    bool sendErrorShown = false;

    ~Impl() {
        for (const auto& [port, fd] : listeners) ::close(fd);
        if (announcer >= 0) ::close(announcer);
    }

    bool readInterfaces() {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            std::perror("lumivesta-sim: getifaddrs");
            return false;
        }
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // An entry may have no address at all, and the list holds other address families too.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            const auto address = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            const int index = static_cast<int>(if_nametoindex(i->ifa_name));
            interfaceOf.emplace(address, index);
            // An interface appears once for each of its addresses; the set keeps its index once,
            // so join() asks for one membership per interface.
            if (!(i->ifa_flags & IFF_LOOPBACK) && (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_MULTICAST))
                multicastInterfaces.insert(index);
        }
        freeifaddrs(list);
        return true;
    }

    std::optional<std::uint32_t> firstAddress() const {
        for (const auto& [address, index] : interfaceOf)
            if ((address >> 24) != 127) return address;
        return std::nullopt;
    }

    // Needs the result of readInterfaces(). It stops at the first group it cannot place, and
    // open() then fails.
    bool buildDevices() {
        for (const DeviceGroup& described : config.groups) {
            Group group{described, {}};
            if (group.described.addresses.empty()) {
                const auto address = firstAddress();
                if (!address) {
                    std::fprintf(stderr, "lumivesta-sim: this namespace has no IPv4 address to send from\n");
                    return false;
                }
                group.described.addresses = {*address};
            }
            // Checked before a device is built, because makeDevice() looks the address up with
            // at(), which throws for an unknown one.
            for (const std::uint32_t address : group.described.addresses) {
                if (!interfaceOf.count(address)) {
                    std::fprintf(stderr,
                                 "lumivesta-sim: %s is not an address of this namespace; add it first, "
                                 "e.g. ip addr add %s/24 brd + dev eth0\n",
                                 qPrintable(ipv4AddressText(address)), qPrintable(ipv4AddressText(address)));
                    return false;
                }
            }
            for (int i = 0; i < described.count; ++i) {
                const int number = described.first + i;
                // Devices take the addresses in turn: with two addresses, count 5 and first 10,
                // the devices 10, 12 and 14 get the first address, 11 and 13 the second.
                const std::uint32_t address = group.described.addresses[static_cast<std::size_t>(i) % group.described.addresses.size()];
                group.devices.push_back(makeDevice(described, number, address));
            }
            groups.push_back(std::move(group));
        }
        return true;
    }

    // The withdrawal and the reply are built from the facts, so both must exist before the facts
    // are cleared. The facts stay only where the reply depends on the question, which is not known
    // yet.
    Device makeDevice(const DeviceGroup& described, int number, std::uint32_t address) {
        const DeviceRecord& record = deviceRecord(described.protocol);
        Device device{address, interfaceOf.at(address), {}, {}, deviceFacts(described, number, address)};
        if (record.withdrawal) device.deletion = record.withdrawal(device.facts);
        if (!record.replyRepeatsQuestion) {
            device.reply = record.reply(device.facts, {});
            device.facts = {};
        }
        return device;
    }

    // Returns the socket, or -1 on failure. With port 0 the socket stays unbound, and the system
    // picks a source port at the first send.
    int openSocket(quint16 port, int multicastHops) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        const int on = 1;
        // Lets the bind below succeed beside another program on this host that has bound the same
        // UDP port with this option.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Without this option the system refuses to send to a broadcast address.
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        // Asks for 4 MiB each way, since a large group answers in one burst; the system may grant
        // less, and the result is not checked.
        const int buffer = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &multicastHops, sizeof multicastHops);
        if (port != 0) {
            // Bound to the wildcard address so that broadcast and multicast probes arrive as well
            // as those sent to one device's address.
            const sockaddr_in any = endpoint(INADDR_ANY, port);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
                std::fprintf(stderr, "lumivesta-sim: cannot bind port %u: %s\n", port, std::strerror(errno));
                ::close(fd);
                return -1;
            }
        }
        return fd;
    }

    // Membership belongs to one interface, so the group is joined on each in turn. A failure is
    // reported but does not stop the start, and the other interfaces are still tried.
    void join(int fd, const char* group) {
        for (const int index : multicastInterfaces) {
            ip_mreqn request{};
            inet_pton(AF_INET, group, &request.imr_multiaddr);
            request.imr_ifindex = index;
            if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
                std::fprintf(stderr, "lumivesta-sim: joining %s on interface %d: %s\n", group, index, std::strerror(errno));
        }
    }

    bool open() {
        if (!readInterfaces() || !buildDevices()) return false;
        for (const Group& group : groups) {
            const int protocol = group.described.protocol;
            const quint16 port = listenPort(protocol);
            // Announcing groups need no listener. Groups on the same port share one socket, and
            // received() sorts out which of them a probe concerns.
            if (port == 0 || listeners.count(port)) continue;
            const int fd = openSocket(port, deviceRecord(protocol).multicastHops);
            if (fd < 0) return false;
            listeners[port] = fd;
            if (protocolRecord(protocol).isMulticast()) join(fd, protocolRecord(protocol).group);
        }
        announcer = openSocket(0, DeviceRecord{}.multicastHops);
        if (announcer < 0) return false;

        // One starting time serves all groups, so their delays count from the same moment; a
        // negative delay counts as 0.
        const auto now = Clock::now();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (!announces(groups[g].described.protocol)) continue;
            const auto delay = std::chrono::milliseconds(std::max(0, groups[g].described.delayMs));
            jobs.emplace(now + delay, Job{Job::Announce, g, groupEndpoint(groups[g].described.protocol), {}});
        }
        struct sigaction action {};
        action.sa_handler = requestStop;
        // Installed without SA_RESTART, so a signal makes poll() return early and the loop in
        // run() sees the flag.
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);

        std::size_t devices = 0;
        for (const Group& group : groups) devices += group.devices.size();
        // Printed once the sockets are bound, so probes sent after this line can be received. The
        // flush gets it out at once even when stdout is a pipe.
        std::printf("lumivesta-sim ready: %zu devices in %zu groups\n", devices, groups.size());
        std::fflush(stdout);
        return true;
    }

    static sockaddr_in groupEndpoint(int protocol) {
        const ProtocolRecord& record = protocolRecord(protocol);
        return endpoint(record.isMulticast() ? parseGroup(record.group) : INADDR_BROADCAST, record.port);
    }

    // By default a multicast protocol answers on its group (or, for a one-shot
    // query from another port than its own, to the asker), a broadcast one to
    // the asker; "group" is the broadcast for the latter.
    sockaddr_in replyDestination(const DeviceGroup& described, const sockaddr_in& from) const {
        const ProtocolRecord& record = protocolRecord(described.protocol);
        // A query is one-shot when its source port is not the protocol's own. If that port is
        // 5353, a query from 40000 is answered to the asker by default and one from 5353 on the
        // group.
        const bool oneShot = deviceRecord(described.protocol).answersOneShotQueries && ntohs(from.sin_port) != record.port;
        const bool toAsker = described.replyTo == ReplyTarget::Requester ||
                             (described.replyTo == ReplyTarget::Default && (!record.isMulticast() || oneShot));
        return toAsker ? from : groupEndpoint(described.protocol);
    }


    void received(quint16 port, const QByteArray& payload, const sockaddr_in& from) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const DeviceGroup& described = groups[g].described;
            // This also keeps announcing groups away from the call below: their `hears` is null,
            // but their port is 0, and no listener has port 0.
            if (listenPort(described.protocol) != port) continue;
            QByteArray question;
            if (!deviceRecord(described.protocol).hears(protocolRecord(described.protocol), payload, question)) continue;
            if (config.verbose)
                std::fprintf(stderr, "lumivesta-sim: probe for %s from %s:%u\n", qPrintable(protocolLabel(described.protocol)),
                             inet_ntoa(from.sin_addr), ntohs(from.sin_port));
            const auto due = Clock::now() + std::chrono::milliseconds(std::max(0, described.delayMs));
            // The question is stored with the job because the reply is built only when the job
            // falls due. A probe that several groups recognise queues one job for each.
            jobs.emplace(due, Job{Job::Reply, g, replyDestination(described, from), question});
        }
    }

    // Reads at most 256 datagrams per call so that a busy port cannot hold up due jobs and other
    // ports. What is left keeps the socket readable, and the next poll() returns at once.
    void drain(quint16 port, int fd) {
        char buffer[9000];
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // MSG_DONTWAIT turns an empty queue into an error return, which is the normal way out
            // of the loop.
            if (n < 0) return;
            received(port, QByteArray(buffer, n), from);
        }
    }

    // Sends each message from its device's address in sendmmsg bursts.
    void sendAll(int fd, const std::vector<Message>& messages, const sockaddr_in& destination) {
        const bool multicastOrBroadcast = IN_MULTICAST(ntohl(destination.sin_addr.s_addr)) ||
                                          destination.sin_addr.s_addr == htonl(INADDR_BROADCAST);
        // Sized once and never grown, because the headers hold pointers into the other three
        // arrays.
        std::vector<mmsghdr> headers(kBatch);
        std::vector<iovec> vectors(kBatch);
        std::vector<sockaddr_in> destinations(kBatch, destination);
        std::vector<std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>> controls(kBatch);
        for (std::size_t start = 0; start < messages.size();) {
            const std::size_t count = std::min<std::size_t>(kBatch, messages.size() - start);
            for (std::size_t i = 0; i < count; ++i) {
                const Message& m = messages[start + i];
                vectors[i] = {const_cast<char*>(m.payload->constData()), static_cast<std::size_t>(m.payload->size())};
                msghdr& h = headers[i].msg_hdr;
                h = {};
                h.msg_name = &destinations[i];
                h.msg_namelen = sizeof(sockaddr_in);
                h.msg_iov = &vectors[i];
                h.msg_iovlen = 1;
                h.msg_control = controls[i].data();
                h.msg_controllen = controls[i].size();
                cmsghdr* c = CMSG_FIRSTHDR(&h);
                c->cmsg_level = IPPROTO_IP;
                c->cmsg_type = IP_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo info{};
                // IP_PKTINFO sets the source address for each datagram, so one socket can speak
                // for all devices of a group.
                info.ipi_spec_dst.s_addr = htonl(m.device->address);
                // Group and broadcast traffic leaves through the device's interface.
                info.ipi_ifindex = multicastOrBroadcast ? m.device->ifindex : 0;
                std::memcpy(CMSG_DATA(c), &info, sizeof info);
            }
            // May send fewer than `count`. An error is returned only if the first message fails;
            // otherwise the number sent comes back, and the next round starts at the failing one.
            // If message 10 of 300 fails, this call returns 10 for messages 0 to 9, the next
            // returns -1, and sending goes on with 11.
            const int done = ::sendmmsg(fd, headers.data(), static_cast<unsigned>(count), 0);
            if (done < 0) {
                // Nothing was sent, so the same batch is built and tried again.
                if (errno == EINTR) continue;
                if (!sendErrorShown)
                    std::fprintf(stderr, "lumivesta-sim: send from %s failed: %s\n",
                                 qPrintable(ipv4AddressText(messages[start].device->address)), std::strerror(errno));
                // Only the first failure is printed, so an unreachable network does not give one
                // line per device.
                sendErrorShown = true;
                ++start;  // skip the message that failed
                continue;
            }
            sent += done;
            start += static_cast<std::size_t>(done);
        }
    }

    // Takes the job by value, as the caller has already removed it from the queue and a changed
    // copy may go back in.
    void runJob(Job job) {
        Group& group = groups[job.group];
        const DeviceGroup& described = group.described;
        std::size_t end = group.devices.size();
        // A rate is met in slices 10 ms apart, hence the division by 100: a rate of 1000 sends 10
        // devices per slice. The minimum of one keeps a low rate moving, and a rate of 0 sends the
        // whole group at once.
        if (described.rate > 0) end = std::min(end, job.next + std::max<std::size_t>(1, static_cast<std::size_t>(described.rate) / 100));

        std::vector<QByteArray> built;
        const DeviceRecord& record = deviceRecord(described.protocol);
        if (record.replyRepeatsQuestion) {
            built.reserve(end - job.next);
            // All replies of the slice are built before a pointer to one is taken, since growing
            // the vector later could move them.
            for (std::size_t i = job.next; i < end; ++i) built.push_back(record.reply(group.devices[i].facts, job.question));
        }
        std::vector<Message> messages;
        messages.reserve(end - job.next);
        // `built` starts at the slice's first device, so its index is offset by job.next, while
        // the prepared replies are indexed by device.
        for (std::size_t i = job.next; i < end; ++i)
            messages.push_back({built.empty() ? &group.devices[i].reply : &built[i - job.next], &group.devices[i]});
        // Replies leave through the listening socket, so their source port is the one the probe
        // was sent to.
        const int fd = job.kind == Job::Announce ? announcer : listeners.at(listenPort(described.protocol));
        const auto started = Clock::now();
        sendAll(fd, messages, job.destination);
        if (config.verbose && job.kind == Job::Reply) {
            const std::chrono::duration<double, std::milli> took = Clock::now() - started;
            std::fprintf(stderr, "lumivesta-sim: %zu %s replies sent in %.2f ms\n", messages.size(),
                         qPrintable(protocolLabel(described.protocol)), took.count());
        }

        const auto now = Clock::now();
        // Devices are left over, so the same job returns for the next slice; the 10 ms count from
        // the end of this one.
        if (end < group.devices.size()) {
            job.next = end;
            jobs.emplace(now + std::chrono::milliseconds(10), job);
        } else if (job.kind == Job::Announce) {
            // An announcement starts over with the first device, and its interval counts from the
            // end of the last slice. A finished reply job is not queued again.
            job.next = 0;
            jobs.emplace(now + std::chrono::milliseconds(static_cast<long long>(described.intervalSeconds * 1000)), job);
        }
    }

    // Sends the withdrawals of a group in one go, whatever its rate. Groups without a withdrawal
    // are skipped, as their `deletion` is empty.
    void sendDeletions() {
        for (const Group& group : groups) {
            if (!announces(group.described.protocol) || !deviceRecord(group.described.protocol).withdrawal) continue;
            std::vector<Message> messages;
            for (const Device& device : group.devices) messages.push_back({&device.deletion, &device});
            sendAll(announcer, messages, groupEndpoint(group.described.protocol));
        }
    }

    int run() {
        const auto start = Clock::now();
        const auto end = start + std::chrono::milliseconds(static_cast<long long>(config.durationSeconds * 1000));
        // Parallel arrays: ports[i] is the port of polled[i]. They can be filled once because the
        // listeners do not change after open().
        std::vector<pollfd> polled;
        std::vector<quint16> ports;
        for (const auto& [port, fd] : listeners) {
            polled.push_back({fd, POLLIN, 0});
            ports.push_back(port);
        }
        while (!stopRequested) {
            auto now = Clock::now();
            // A duration of 0 or less means running until a signal arrives.
            if (config.durationSeconds > 0 && now >= end) break;
            while (!jobs.empty() && jobs.begin()->first <= now) {
                // Copied and erased before it runs, because runJob() may add to the queue.
                Job job = jobs.begin()->second;
                jobs.erase(jobs.begin());
                runJob(job);
                // Read again because sending takes time: jobs that fell due meanwhile run in this
                // round, and the wait below starts from the present.
                now = Clock::now();
            }
            // The upper limit also bounds the delay when a signal arrives just after the flag was
            // tested and before poll() begins.
            auto wait = std::chrono::milliseconds(1000);
            // Rounded up, because poll() counts whole milliseconds: 0.4 ms rounded down would be
            // 0, and the loop would spin until the job is due.
            if (!jobs.empty()) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(jobs.begin()->first - now));
            if (config.durationSeconds > 0) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(end - now));
            // Clamped at 0, as a negative timeout would make poll() wait without limit.
            const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(0, wait.count())));
            // A timeout or an interrupted call leads back to the top, where the stop flag, the
            // duration and the queue are checked again.
            if (ready <= 0) continue;
            for (std::size_t i = 0; i < polled.size(); ++i)
                if (polled[i].revents & POLLIN) drain(ports[i], polled[i].fd);
        }
        // Reached after a signal as well as at the end of the duration, so the announced sessions
        // are withdrawn in both cases.
        sendDeletions();
        if (config.verbose) std::fprintf(stderr, "lumivesta-sim: %lld datagrams sent\n", sent);
        return 0;
    }
};

Simulator::Simulator(SimConfig config) : d(std::make_unique<Impl>()) { d->config = std::move(config); }
// Defined here, where Impl is a complete type, which the deletion of the owned object requires.
Simulator::~Simulator() = default;
bool Simulator::open() { return d->open(); }
int Simulator::run() { return d->run(); }

}  // namespace sim
