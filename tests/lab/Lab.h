#pragma once
// A private LAN in Linux network namespaces for network tests.
//
//   lab::Lab lab;                                         // names start "lv<pid>_<start>_<n>_"
//   lab.addHost({"10.77.1.1/24", "10.77.2.1/24"}, false); // eth0 on segment 0, eth1 on 1, no default route
//   lab.addDevice("dev1", "10.77.1.10/24", 0);            // eth0 on segment 0
//   lab::Process& l = lab.udpListen("dev1", 30718, {.count = 1});
//   lab.enterHost();                                      // this thread now lives in the host namespace
//   ... make sockets, send ...
//   std::vector<lab::Received> got = l.received();
//
// Layout: every segment is a bridge (multicast snooping off) in one switch
// namespace; the host namespace gets one veth per address, named eth<k> and
// plugged into segment k; every device namespace gets a single eth0. Every
// address carries the subnet's broadcast address (`brd +`), every namespace has
// its loopback up, and a device has a default route out of eth0 (so it can send
// broadcast and multicast without choosing an interface). The host has one out
// of eth0 unless asked not to.
//
// Entering the host namespace: enterHost() moves the CALLING THREAD only
// (setns). Sockets belong to the namespace of the thread that creates them, and
// a thread starts in the namespace of the thread that creates it. So call it
// before the code under test makes its sockets or starts its threads; a thread
// started earlier (a pool kept across tests, for instance) stays behind in the
// namespace it was born in. ctest runs every test case in a process of its
// own, so each case gets a fresh Lab; the destructor moves the thread back
// before it deletes the namespaces. Run the test binaries as a whole inside a
// namespace only if a library insists on threads of its own made earlier.
//
// Teardown: the destructor kills every process started through the Lab,
// deletes its namespaces (which removes all veths and bridges) and its
// /etc/netns folders. It runs on test failure too (fixture member or local).
// Namespaces left by a crashed process are deleted by the next Lab, recognised
// by the pid and start time in their name (a pid alone comes round again).
//
// Processes run through `ip netns exec NS argv...`, which bind-mounts each
// entry of /etc/netns/NS over /etc for that command only (writeEtcFile puts
// files there). Never delete that folder from inside the same namespace.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lab {

using namespace std::chrono_literals;

class LabError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Empty when this process can build namespaces (root, `ip` present, a new
// network namespace can be made); otherwise why not.
std::string unavailableReason();

// True when the environment says CI=true: missing capabilities are then failures.
bool underCi();

// Runs argv to completion (no shell) and returns its stdout; throws LabError
// with its stderr when it fails.
std::string run(const std::vector<std::string>& argv);

// A folder under /tmp (mode 0700), removed with everything in it when destroyed.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& path() const { return path_; }
    // Writes `name` (folders in it are made) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// One datagram as a lab_udp listener saw it.
struct Received {
    std::string fromIP;
    std::uint16_t fromPort = 0;
    std::string toIP;  // the destination address in the IP header
    std::vector<std::uint8_t> bytes;
};

// A child process with its stdout on a pipe. Killed (SIGTERM, then SIGKILL
// after a second) when destroyed.
class Process {
public:
    Process(const std::vector<std::string>& argv);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of stdout (without the line feed); nothing at timeout or end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 5s);
    // Waits until the next line starting with `prefix`; throws LabError otherwise.
    std::string expectLine(const std::string& prefix, std::chrono::milliseconds timeout = 5s);
    // Everything still to come on stdout, up to its end or the timeout.
    std::vector<std::string> readAllLines(std::chrono::milliseconds timeout = 10s);
    // The exit status (as from waitpid), or nothing at timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = 10s);
    bool running();
    void terminate(std::chrono::milliseconds grace = 1000ms);

    // For a lab_udp listener: waits for it to end and returns what it received.
    std::vector<Received> received(std::chrono::milliseconds timeout = 15s);

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool eof_ = false;
    std::optional<int> status_;
};

struct UdpListen {
    std::string group{};             // joined when set (on the default route's interface)
    std::string bind = "0.0.0.0";    // local address to bind
    int count = 0;                   // ends after this many datagrams; 0: only at timeout
    double timeoutSeconds = 3.0;     // ends after this time in any case
    double settleSeconds = 0;        // > 0: also ends this long after a datagram with no further one
    std::optional<std::vector<std::uint8_t>> reply{};  // sent back from the bound port for each datagram
    std::string replyTo{};           // "IP:PORT" for the replies instead of the sender
    std::string sendTo{};            // "IP:PORT": one datagram sent from the bound port once listening
    std::vector<std::uint8_t> send{};
};

struct UdpSend {
    std::string to{};                // "IP:PORT"
    std::uint16_t fromPort = 0;      // 0: any
    std::string bind = "0.0.0.0";
    std::vector<std::vector<std::uint8_t>> payloads{};
};

class Lab {
public:
    Lab();
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // The host namespace ("host"): interface eth<k> with addresses[k]
    // ("10.77.1.1/24"), plugged into segment k, or into segments[k] when given
    // (two interfaces on one LAN).
    void addHost(const std::vector<std::string>& addresses, bool defaultRoute = true,
                 const std::vector<int>& segments = {});
    // A device namespace called `name` with eth0 at `address` on `segment`.
    void addDevice(const std::string& name, const std::string& address, int segment = 0);

    // A cable pulled out of the switch (false) or put back (true): the
    // interface `ifname` of namespace `name` loses or regains its carrier and
    // keeps its index and addresses.
    void setCable(const std::string& name, const std::string& ifname, bool connected);
    // An adapter unplugged and plugged in again: `ifname` of `name` is deleted
    // and made anew with its address on its segment, so it gets a new index.
    void replug(const std::string& name, const std::string& ifname);

    // The system name of a namespace given by its lab name ("host", a device name).
    std::string ns(const std::string& name) const;

    // Moves the calling thread into the host namespace / back to where it was.
    void enterHost();
    void leaveHost();

    // Runs argv inside namespace `name` as a child process owned by the Lab.
    Process& start(const std::string& name, const std::vector<std::string>& argv);
    // Runs argv inside namespace `name` to completion; throws on failure.
    std::string exec(const std::string& name, const std::vector<std::string>& argv);

    // A lab_udp listener in `name` on `port`, returned once it listens.
    Process& udpListen(const std::string& name, std::uint16_t port, const UdpListen& options = {});
    // Sends datagrams from a socket inside `name`; returns when they are sent.
    void udpSend(const std::string& name, const UdpSend& options);
    // Runs `work` on a thread of its own inside namespace `name` (sockets it
    // makes belong there) and waits for it; what `work` throws is thrown here.
    void inNamespace(const std::string& name, const std::function<void()>& work);

    // Writes /etc/netns/<ns>/<relativePath>, seen as /etc/<relativePath> by
    // processes started in that namespace. `ip netns exec` mounts only over
    // entries that exist in /etc: "avahi/avahi-daemon.conf" works where
    // /etc/avahi exists (the whole folder is replaced), a new name does not.
    void writeEtcFile(const std::string& name, const std::string& relativePath,
                      const std::string& content);

private:
    void addNamespace(const std::string& name);
    std::string segmentBridge(int segment);
    void plug(const std::string& name, const std::string& ifname, const std::string& address,
              int segment, bool defaultRoute);

    struct Plug {
        std::string port;  // the switch's end of the veth
        std::string address;
        int segment = 0;
        bool defaultRoute = false;
    };
    const Plug& plugOf(const std::string& name, const std::string& ifname) const;

    std::string prefix_;
    std::map<std::pair<std::string, std::string>, Plug> plugs_;  // by (lab name, ifname)
    std::string switchNs_;
    std::vector<std::string> namespaces_;  // system names, in creation order
    std::map<std::string, std::string> byName_;
    std::map<int, std::string> bridges_;
    int veths_ = 0;
    int hostInterfaces_ = 0;
    std::list<std::unique_ptr<Process>> processes_;
    int originalNs_ = -1;
    bool inHost_ = false;
};

std::string toHex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> fromHex(const std::string& hex);

}  // namespace lab
