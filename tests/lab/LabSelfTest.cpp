// The lab itself: segments are separate LANs, broadcast and multicast reach
// exactly the devices of a segment, the host namespace is entered and left,
// and nothing outlives a Lab.

#include "LabTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Equal inodes mean the same namespace. The path uses thread-self because namespace membership
// belongs to each thread; /proc/self would show the main thread's.
ino_t currentNetNs() {
    struct stat st {};
    ::stat("/proc/thread-self/ns/net", &st);
    return st.st_ino;
}

// A plain UDP socket of the calling thread's namespace.
class Socket {
public:
    // The socket belongs to the namespace the thread is in at construction, so build it after
    // enterHost() to test the host. A failed socket() or bind() shows in bound(); port 0 lets the
    // system pick a free port.
    Socket(const char* address, uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in a = endpoint(address, port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Socket() { ::close(fd_); }
    bool bound() const { return bound_; }
    bool sendTo(const char* address, uint16_t port, const std::string& payload) {
        sockaddr_in a = endpoint(address, port);
        return ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
               static_cast<ssize_t>(payload.size());
    }
    // A timeout or poll error gives "<nothing>" and leaves *from alone, which keeps silence apart
    // from an empty datagram, returned as an empty string.
    std::string receive(int timeoutMs, std::string* from = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return "<nothing>";
        char buffer[2048];
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &length);
        if (from) *from = inet_ntoa(a.sin_addr);
        // recvfrom returns -1 on error; the clamp keeps that from becoming a huge length.
        return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }

private:
    static sockaddr_in endpoint(const char* address, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }
    int fd_ = -1;
    bool bound_ = false;
};

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

class LabTest : public ::testing::Test {
protected:
    // A skip or fatal failure in SetUp keeps GoogleTest from running the test body, so no Lab is
    // built there.
    void SetUp() override { LAB_REQUIRED(); }
};

TEST_F(LabTest, BroadcastStaysOnItsSegmentAndCarriesSourceAndDestination) {
    lab::Lab lab;
    lab.addDevice("a", "10.77.1.10/24", 0);
    lab.addDevice("b", "10.77.1.11/24", 0);
    lab.addDevice("c", "10.77.1.12/24", 1);  // same subnet, other segment
    auto& onB = lab.udpListen("b", 4000, {.count = 2, .timeoutSeconds = 15});
    // lab_udp takes a count of 0 as no limit and listens for its whole time, so an empty result
    // stands for 1.5 seconds of silence.
    auto& onC = lab.udpListen("c", 4000, {.count = 0, .timeoutSeconds = 1.5});

    // The empty second payload checks that a zero-length datagram arrives as a datagram of its
    // own.
    lab.udpSend("a", {.to = "255.255.255.255:4000", .fromPort = 4001, .payloads = {bytes("one"), {}}});

    auto atB = onB.received();
    ASSERT_EQ(atB.size(), 2u);
    EXPECT_EQ(atB[0].fromIP, "10.77.1.10");
    EXPECT_EQ(atB[0].fromPort, 4001);
    EXPECT_EQ(atB[0].toIP, "255.255.255.255");
    EXPECT_EQ(atB[0].bytes, bytes("one"));
    EXPECT_TRUE(atB[1].bytes.empty());
    EXPECT_TRUE(onC.received().empty());
}

TEST_F(LabTest, HostWithTwoInterfacesReachesEachSegmentFromItsAddress) {
    lab::Lab lab;
    lab.addHost({"10.77.1.1/24", "10.77.2.1/24"}, false);
    lab.addDevice("d1", "10.77.1.10/24", 0);
    lab.addDevice("d2", "10.77.2.10/24", 1);
    // The refused broadcast at the end of the host block depends on there being no default route.
    EXPECT_EQ(lab.exec("host", {"ip", "route", "show", "default"}), "");
    EXPECT_NE(lab.exec("d1", {"ip", "-4", "addr", "show", "eth0"}).find("brd 10.77.1.255"), std::string::npos);

    auto& onD1 = lab.udpListen("d1", 30718, {.count = 1, .timeoutSeconds = 15, .reply = bytes("pong")});
    auto& onD2 = lab.udpListen("d2", 30718, {.count = 0, .timeoutSeconds = 1.5});
    ino_t outside = currentNetNs();
    lab.enterHost();
    EXPECT_NE(currentNetNs(), outside);
    {
        Socket host("10.77.1.1", 0);
        ASSERT_TRUE(host.bound());
        ASSERT_TRUE(host.sendTo("10.77.1.255", 30718, "ping"));
        std::string from;
        EXPECT_EQ(host.receive(15000, &from), "pong");
        EXPECT_EQ(from, "10.77.1.10");
        Socket any("0.0.0.0", 0);
        EXPECT_FALSE(any.sendTo("255.255.255.255", 30718, "x")) << "no default route: nowhere to send";
    }
    lab.leaveHost();
    EXPECT_EQ(currentNetNs(), outside);

    auto atD1 = onD1.received();
    ASSERT_EQ(atD1.size(), 1u);
    EXPECT_EQ(atD1[0].fromIP, "10.77.1.1");
    EXPECT_EQ(atD1[0].toIP, "10.77.1.255");
    EXPECT_TRUE(onD2.received().empty());
}

TEST_F(LabTest, MulticastFromTheHostReachesAGroupMember) {
    lab::Lab lab;
    lab.addHost({"10.77.1.1/24"});
    lab.addDevice("d1", "10.77.1.10/24");
    auto& member = lab.udpListen("d1", 5353, {.group = "224.0.0.251", .count = 1, .timeoutSeconds = 15});
    lab.enterHost();
    {
        Socket host("0.0.0.0", 5353);
        EXPECT_TRUE(host.sendTo("224.0.0.251", 5353, "query"));
    }
    lab.leaveHost();
    auto got = member.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].toIP, "224.0.0.251");
    EXPECT_EQ(got[0].fromPort, 5353);
}

TEST_F(LabTest, EtcFilesAreSeenInsideTheNamespaceOnly) {
    lab::Lab lab;
    lab.addDevice("d1", "10.77.1.10/24");
    // Read before the write, so a change leaking into the real file would show as a difference.
    std::string outside = lab::run({"cat", "/etc/hostname"});
    lab.writeEtcFile("d1", "hostname", "lab-d1\n");
    EXPECT_EQ(lab.exec("d1", {"cat", "/etc/hostname"}), "lab-d1\n");
    EXPECT_EQ(lab::run({"cat", "/etc/hostname"}), outside);
}

TEST_F(LabTest, NothingOutlivesTheLabAndLeftoversOfDeadProcessesAreRemoved) {
    // A child that exits at once and is reaped leaves a pid with no running process. _exit skips
    // the exit handlers and buffered output inherited from the parent.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // Start time 0: stale even when the pid has come round to a new process.
    std::string leftover = "lv" + std::to_string(dead) + "_0_0_sw";
    // For pid 4321 the name is lv4321_0_0_sw. It must exist before the Lab is constructed, since
    // the first check expects construction to have removed it.
    lab::run({"ip", "netns", "add", leftover});

    std::string device, host;
    pid_t peer = 0;
    ino_t outside = currentNetNs();
    {
        lab::Lab lab;
        EXPECT_FALSE(std::filesystem::exists("/run/netns/" + leftover));
        lab.addHost({"10.77.1.1/24"});
        lab.addDevice("d1", "10.77.1.10/24");
        lab.writeEtcFile("d1", "x.conf", "x");
        device = lab.ns("d1");
        host = lab.ns("host");
        // Sleeps far longer than the block lasts, so its absence afterwards means the Lab ended
        // it.
        peer = lab.start("d1", {"sleep", "60"}).pid();
        lab.enterHost();  // left by the destructor
    }
    EXPECT_EQ(currentNetNs(), outside);
    EXPECT_FALSE(std::filesystem::exists("/run/netns/" + device));
    EXPECT_FALSE(std::filesystem::exists("/run/netns/" + host));
    EXPECT_FALSE(std::filesystem::exists("/etc/netns/" + device));
    // Signal 0 delivers nothing and tests for existence. A zombie still counts as existing, so the
    // process must have been reaped as well as killed.
    EXPECT_NE(::kill(peer, 0), 0);
}

}  // namespace
