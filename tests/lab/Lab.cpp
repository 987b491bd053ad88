/*
 * Builds small networks out of Linux network namespaces, so that tests can run programs on
 * separate "machines" joined by virtual cables. A Lab makes one namespace for the switch, with a
 * bridge for each segment, and one for the host and each device; plug() ties them together with
 * veth pairs. The work is done by the `ip` program, which run() starts through Process, the class
 * that also holds long-running programs and reads their output. Namespace names carry the pid and
 * start time of the process that made them, so a later Lab can clear away what a dead process left
 * behind. Entering a namespace concerns the calling thread alone.
 */
#include "Lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef LAB_UDP_PATH
#error "LAB_UDP_PATH must name the lab_udp helper"
#endif

namespace lab {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A name with a slash is taken as a path and returned unchecked. Other names are looked up in PATH
// and then in the sbin directories, which an ordinary PATH often lacks and where `ip` may live.
// The result is empty when nothing executable is found.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    dirs += ":/usr/sbin:/sbin";
    std::stringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string ipProgram() {
    // Looked up once for the whole process, so a later change of PATH has no effect on it.
    static const std::string ip = findProgram("ip");
    return ip;
}

std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv) text += (text.empty() ? "" : " ") + a;
    return text;
}

// Signal 0 tests for the process without sending anything. An error other than ESRCH, such as
// EPERM, still means that the pid is in use.
bool pidAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// When process `pid` started (clock ticks after boot, field 22 of its stat),
// or empty when it cannot be read. With the pid it names one process for
// good: pids come round again, on a busy machine within minutes.
std::string startTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in field 2 may itself hold spaces and brackets, so the fields are counted from the
    // last ')'. What follows starts with field 3, and the loop stops with field 22 in `field`.
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return {};
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return {};
    return field;
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Deletes namespaces named "lv<pid>_<start>_..." whose process is gone, or
// whose pid now belongs to a process started at another time. Names without
// the start time ("lv<pid>_<n>_<name>") go by the pid alone.
void removeStaleNamespaces() {
    std::error_code ec;
    // With an error code given, a directory that does not exist yields no entries and no
    // exception: no namespace has been made yet.
    for (const auto& entry : fs::directory_iterator("/run/netns", ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("lv", 0) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name.c_str() + 2, &end, 10);
        if (end == name.c_str() + 2 || *end != '_' || pid <= 0) continue;
        if (pidAlive(static_cast<pid_t>(pid))) {
            std::vector<std::string> parts;
            std::stringstream rest(std::string(end + 1));
            // For "lv12_345_0_sw" the parts are 345, 0 and sw, and 345 is compared with the start
            // time of process 12. "lv12_0_sw" has two parts and "lv12_0_my_host" has no number in
            // second place, so both count as names without a start time and are kept while pid 12
            // lives.
            for (std::string part; parts.size() < 3 && std::getline(rest, part, '_');) parts.push_back(part);
            if (parts.size() < 3 || !allDigits(parts[0]) || !allDigits(parts[1])) continue;
            const std::string started = startTime(static_cast<pid_t>(pid));
            // Kept when the start time cannot be read or is the same: the owner may be a test
            // running at this moment, or this very process.
            if (started.empty() || started == parts[0]) continue;
        }
        try {
            run({ipProgram(), "netns", "del", name});
        } catch (const LabError&) {
        }
        fs::remove_all(fs::path("/etc/netns") / name, ec);
    }
}

// Linux allows 15 characters for an interface name, so these are short, such as "br0" or "p12",
// and do without the lab's long prefix.
std::string interfaceName(const char* stem, int number) { return stem + std::to_string(number); }

}  // namespace

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    // Two digits make one byte, so "0102" gives the bytes 1 and 2, and an odd length is refused
    // before anything is converted.
    if (hex.size() % 2 != 0) throw LabError("odd hex length: " + hex);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::string unavailableReason() {
    if (::geteuid() != 0) return "network tests need root (they build network namespaces)";
    if (ipProgram().empty()) return "network tests need `ip` (package iproute2)";
    pid_t child = ::fork();
    // unshare() moves its caller into the new namespace, so it is tried in a child and this
    // process stays where it is. The exit status carries the answer back.
    if (child == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "cannot make a network namespace here (unshare(CLONE_NEWNET) failed)";
    return {};
}

std::string run(const std::vector<std::string>& argv) {
    Process p(argv);
    std::string out;
    // The output is read to its end before the wait. The other way round, a program that writes
    // more than the pipe holds would block, and the wait would run out.
    for (const auto& line : p.readAllLines(30s)) out += line + "\n";
    auto status = p.wait(30s);
    // No status (still running), death by a signal and a non-zero exit all count as failure. The
    // message carries the output, which includes stderr as Process joins the two.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw LabError("failed: " + joined(argv) + "\n" + out);
    return out;
}

// ---- TemporaryFolder ----

TemporaryFolder::TemporaryFolder() {
    std::string pattern = "/tmp/lumivesta-lab-XXXXXX";
    // mkdtemp() writes the name it chose over the X's in `pattern`, which is why the string is not
    // const and is copied to path_ afterwards.
    if (!::mkdtemp(pattern.data())) throw LabError("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TemporaryFolder::write(const std::string& name, const std::string& content) const {
    const fs::path path = fs::path(path_) / name;
    // `name` may hold directories, as in "a/b.txt"; those that are missing are made first.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw LabError("cannot write " + path.string());
    return path.string();
}

// ---- Process ----

Process::Process(const std::vector<std::string>& argv) {
    if (argv.empty()) throw LabError("empty command");
    std::string program = findProgram(argv[0]);
    if (program.empty()) throw LabError("program not found: " + argv[0]);
    // Everything the child needs is prepared before fork: the test process may
    // have threads, so the child calls nothing but async-signal-safe functions.
    std::vector<char*> args;
    // The pointers lead into the caller's strings, which live until the constructor returns. The
    // child gets its own copy of them with the fork.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of other programs started meanwhile; one that held the write
    // end would keep the reader from seeing the end of the output. The copies that dup2() makes as
    // descriptors 1 and 2 stay open across execv().
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw LabError("pipe failed");
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    // The child leads a process group of its own, so terminate() can reach its children too.
    // Parent and child both call setpgid(), so the group exists whichever of them runs first.
    // Status 127 says that execv() failed, as it does in a shell.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(devNull, 0);
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(devNull);
    out_ = pipeFds[0];
    // The destructor does not run for an object whose constructor throws, so the read end is
    // closed here.
    if (pid_ < 0) {
        ::close(out_);
        throw LabError("fork failed");
    }
    ::setpgid(pid_, pid_);
}

Process::~Process() {
    // Ended and reaped before the pipe is closed; with the reader gone first, a program still
    // writing would be hit by SIGPIPE instead.
    terminate();
    if (out_ >= 0) ::close(out_);
}

// Moves at most one chunk from the pipe to buffer_. False means that nothing came: the time ran
// out, poll() was interrupted, or the output ended, and only the last of these sets eof_.
bool Process::fill(Clock::time_point deadline) {
    if (eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out_, POLLIN, 0};
    // A deadline already past gives 0 and not a negative number, which poll() would take as "wait
    // for ever". Output that is already there is thus still read.
    int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Takes from buffer_ first, so lines that came together in one chunk are handed out one by one.
// After a timeout an unfinished line stays in the buffer for the next call.
std::optional<std::string> Process::readLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (!fill(deadline)) {
            // The last line of a program may lack its line break. It is returned as a line once,
            // and the next call finds the buffer empty and gives nullopt.
            if (eof_ && !buffer_.empty()) {
                std::string line;
                line.swap(buffer_);
                return line;
            }
            if (eof_ || Clock::now() >= deadline) return std::nullopt;
        }
    }
}

// The time limit covers the whole search, not each line. Lines before the match are used up: a
// later readLine() does not see them, and they appear only in the error.
std::string Process::expectLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    std::string seen;
    while (Clock::now() < deadline) {
        auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!line) break;
        if (line->rfind(prefix, 0) == 0) return *line;
        seen += *line + "\n";
    }
    throw LabError("no line starting with \"" + prefix + "\" from process " + std::to_string(pid_) +
                   "; it wrote:\n" + seen);
}

// Returns what came, whether the output ended or the time ran out, and does not say which. run()
// and received() look at the exit status afterwards for that reason.
std::vector<std::string> Process::readAllLines(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    std::vector<std::string> lines;
    while (auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
               std::max(Clock::duration::zero(), deadline - Clock::now()))))
        lines.push_back(*line);
    return lines;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // A process can be reaped just once, so the status is kept and later calls return it without
    // asking again. With a timeout of zero the loop asks once and returns nullopt if the process
    // still runs.
    while (!status_) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // If waitpid() fails, the status becomes -1. WIFEXITED is false for that, so callers take
        // it as a failure and not as a clean exit.
        if (r == pid_) status_ = status;
        else if (r < 0) status_ = -1;
        else if (Clock::now() >= deadline) break;
        else ::usleep(5000);
    }
    return status_;
}

bool Process::running() { return pid_ > 0 && !wait(0ms); }

void Process::terminate(std::chrono::milliseconds grace) {
    // Once the process is reaped its pid may belong to another one, so no signal is sent. The
    // group and the process are both signalled below, which also covers a child that is not yet in
    // its group.
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    if (!wait(grace)) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be ignored, but the process must still be reaped or it would stay as a
        // zombie.
        wait(5s);
    }
}

std::vector<Received> Process::received(std::chrono::milliseconds timeout) {
    std::vector<Received> all;
    for (const auto& line : readAllLines(timeout)) {
        // FROM 10.77.1.1:30718 TO 255.255.255.255 HEX 0102...
        std::istringstream in(line);
        std::string tag, from, toTag, to, hexTag, hex;
        in >> tag;
        // Other lines that the helper prints are passed over.
        if (tag != "FROM") continue;
        in >> from >> toTag >> to >> hexTag >> hex;
        auto colon = from.rfind(':');
        Received r;
        r.fromIP = from.substr(0, colon);
        r.fromPort = static_cast<std::uint16_t>(std::stoi(from.substr(colon + 1)));
        r.toIP = to;
        // A datagram without data leaves nothing after HEX, so `hex` stays empty and the result
        // has no bytes.
        r.bytes = fromHex(hex);
        all.push_back(std::move(r));
    }
    // The lines alone do not prove that the listener finished, since reading also stops at the
    // timeout. A listener that is still running or reports an error makes the call throw.
    auto status = wait(5s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        throw LabError("lab_udp listener " + std::to_string(pid_) + " did not end cleanly");
    return all;
}

// ---- Lab ----

namespace {

// Moves the calling thread into the network namespace `system` (a system name).
void enterNamespace(const std::string& system) {
    const std::string path = "/run/netns/" + system;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw LabError("cannot open " + path);
    // setns() affects the calling thread; other threads already running stay where they were.
    const int r = ::setns(fd, CLONE_NEWNET);
    ::close(fd);
    if (r != 0) throw LabError("setns into " + system + " failed: " + std::strerror(errno));
}

// "IP" or "IP:PORT" as a socket address.
sockaddr_in endpoint(const std::string& text) {
    // The structure starts as zeros, so an address without a port gets port 0. In that case
    // `colon` is npos and substr(0, colon) takes the whole text.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1))));
    if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1)
        throw LabError("bad address " + text);
    return address;
}

}  // namespace

Lab::Lab() {
    static std::atomic<int> counter{0};
    if (ipProgram().empty()) throw LabError("`ip` not found (package iproute2)");
    removeStaleNamespaces();
    // For example "lv4711_98765_0_": pid, start time, and a number that tells apart several labs
    // in one process. removeStaleNamespaces() reads this form, so the two must change together.
    prefix_ = "lv" + std::to_string(::getpid()) + "_" + startTime(::getpid()) + "_" + std::to_string(counter++) + "_";
    // Taken through thread-self, not self: the calling thread may be in another namespace than the
    // main thread, and leaveHost() must bring back this one.
    originalNs_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (originalNs_ < 0) throw LabError("cannot open this thread's network namespace");
    switchNs_ = prefix_ + "sw";
    try {
        run({ipProgram(), "netns", "add", switchNs_});
        namespaces_.push_back(switchNs_);
        run({ipProgram(), "-n", switchNs_, "link", "set", "lo", "up"});
    } catch (...) {
        ::close(originalNs_);
        throw;
    }
}

Lab::~Lab() {
    try {
        // The order matters: this thread leaves the host namespace, the programs end, and then the
        // namespaces go. Deleting a name does not end a namespace that a thread or process still
        // uses.
        leaveHost();
    } catch (const LabError&) {
    }
    processes_.clear();
    std::error_code ec;
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
        try {
            run({ipProgram(), "netns", "del", *it});
        } catch (const LabError&) {
        }
        fs::remove_all(fs::path("/etc/netns") / *it, ec);
    }
    // Closed last, because leaveHost() needs it to find the way back.
    if (originalNs_ >= 0) ::close(originalNs_);
}

std::string Lab::ns(const std::string& name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) throw LabError("no namespace called " + name + " in this lab");
    return it->second;
}

void Lab::addNamespace(const std::string& name) {
    if (byName_.count(name)) throw LabError("namespace " + name + " exists already");
    std::string system = prefix_ + name;
    run({ipProgram(), "netns", "add", system});
    // Noted as soon as it exists, so the destructor deletes it even if a later step throws. The
    // loopback interface of a new namespace is down until it is set up.
    namespaces_.push_back(system);
    byName_[name] = system;
    run({ipProgram(), "-n", system, "link", "set", "lo", "up"});
}

std::string Lab::segmentBridge(int segment) {
    auto it = bridges_.find(segment);
    // Made at the first use of a segment and shared from then on: interfaces with the same segment
    // number hear each other, and others do not.
    if (it != bridges_.end()) return it->second;
    std::string bridge = interfaceName("br", segment);
    // Without snooping the bridge floods every group to every port, as a plain
    // switch does; with it, forwarding would depend on IGMP reports and timing.
    run({ipProgram(), "-n", switchNs_, "link", "add", bridge, "type", "bridge", "mcast_snooping", "0"});
    run({ipProgram(), "-n", switchNs_, "link", "set", bridge, "up"});
    bridges_[segment] = bridge;
    return bridge;
}

void Lab::plug(const std::string& name, const std::string& ifname, const std::string& address,
               int segment, bool defaultRoute) {
    std::string bridge = segmentBridge(segment);
    std::string port = interfaceName("p", veths_++);
    std::string system = ns(name);
    // The veth pair is the cable. One end stays with the switch as `port`; the other is made
    // straight in the device's namespace, so its name, such as eth0, cannot clash with that of
    // another device.
    run({ipProgram(), "-n", switchNs_, "link", "add", port, "type", "veth", "peer", "name", ifname,
         "netns", system});
    run({ipProgram(), "-n", switchNs_, "link", "set", port, "master", bridge, "up"});
    run({ipProgram(), "-n", system, "addr", "add", address, "brd", "+", "dev", ifname});
    run({ipProgram(), "-n", system, "link", "set", ifname, "up"});
    if (defaultRoute) run({ipProgram(), "-n", system, "route", "add", "default", "dev", ifname});
    plugs_[{name, ifname}] = {port, address, segment, defaultRoute};
}

const Lab::Plug& Lab::plugOf(const std::string& name, const std::string& ifname) const {
    auto it = plugs_.find({name, ifname});
    if (it == plugs_.end()) throw LabError("no interface " + ifname + " in " + name);
    return it->second;
}

void Lab::setCable(const std::string& name, const std::string& ifname, bool connected) {
    // Takes down the switch's end. The device's own interface keeps its address and loses its
    // carrier, as with a pulled cable.
    run({ipProgram(), "-n", switchNs_, "link", "set", plugOf(name, ifname).port, connected ? "up" : "down"});
}

void Lab::replug(const std::string& name, const std::string& ifname) {
    // A copy, not a reference, because plug() writes over the entry in plugs_ at its end. The
    // interface returns with the same name and address but as a new one, on a new switch port.
    const Plug old = plugOf(name, ifname);
    // Deleting one end of a veth deletes the other.
    run({ipProgram(), "-n", switchNs_, "link", "del", old.port});
    plug(name, ifname, old.address, old.segment, old.defaultRoute);
}

void Lab::addHost(const std::vector<std::string>& addresses, bool defaultRoute, const std::vector<int>& segments) {
    addNamespace("host");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        int k = hostInterfaces_++;
        // An address without an entry in `segments` gets its interface number as segment. With
        // numbering from 0, two addresses and segments {0} put eth0 on segment 0 and eth1 on
        // segment 1. Only eth0 can get the default route.
        plug("host", interfaceName("eth", k), addresses[i], i < segments.size() ? segments[i] : k,
             defaultRoute && k == 0);
    }
}

void Lab::addDevice(const std::string& name, const std::string& address, int segment) {
    addNamespace(name);
    plug(name, "eth0", address, segment, true);
}

// Moves the calling thread. Threads and processes it starts afterwards begin in the host's
// namespace too. leaveHost() has to be called on the same thread, and so does the destructor if
// the thread is still inside.
void Lab::enterHost() {
    if (inHost_) return;
    enterNamespace(ns("host"));
    inHost_ = true;
}

void Lab::leaveHost() {
    if (!inHost_) return;
    if (::setns(originalNs_, CLONE_NEWNET) != 0)
        throw LabError(std::string("setns back failed: ") + std::strerror(errno));
    inHost_ = false;
}

Process& Lab::start(const std::string& name, const std::vector<std::string>& argv) {
    std::vector<std::string> full{ipProgram(), "netns", "exec", ns(name)};
    full.insert(full.end(), argv.begin(), argv.end());
    // Held by pointer, so the reference returned stays valid when the vector grows. The process
    // lives until the lab is destroyed, or until the test ends it.
    processes_.push_back(std::make_unique<Process>(full));
    return *processes_.back();
}

std::string Lab::exec(const std::string& name, const std::vector<std::string>& argv) {
    std::vector<std::string> full{ipProgram(), "netns", "exec", ns(name)};
    full.insert(full.end(), argv.begin(), argv.end());
    return run(full);
}

Process& Lab::udpListen(const std::string& name, std::uint16_t port, const UdpListen& o) {
    std::vector<std::string> argv{LAB_UDP_PATH, "listen", std::to_string(port), "--bind", o.bind,
                                  "--count", std::to_string(o.count), "--timeout",
                                  std::to_string(o.timeoutSeconds)};
    if (o.settleSeconds > 0) argv.insert(argv.end(), {"--settle", std::to_string(o.settleSeconds)});
    if (!o.group.empty()) argv.insert(argv.end(), {"--group", o.group});
    // `reply` is optional, so an empty reply is passed on as one and differs from no reply at all.
    if (o.reply) argv.insert(argv.end(), {"--reply", toHex(*o.reply)});
    if (!o.replyTo.empty()) argv.insert(argv.end(), {"--reply-to", o.replyTo});
    if (!o.sendTo.empty()) argv.insert(argv.end(), {"--send-to", o.sendTo, "--send", toHex(o.send)});
    Process& p = start(name, argv);
    // Returns once the listener has said that it is ready, so a test can send right after the
    // call. The line is used up here and does not turn up in received().
    p.expectLine("READY");
    return p;
}

void Lab::inNamespace(const std::string& name, const std::function<void()>& work) {
    // Looked up before the thread starts, so an unknown name throws at once in the caller.
    const std::string system = ns(name);
    std::exception_ptr failure;
    // A thread of its own changes namespace and then ends, so the caller's namespace is untouched
    // and needs no way back. An exception that left the thread would end the program, so it is
    // carried over and thrown again after the join.
    std::thread worker([&] {
        try {
            enterNamespace(system);
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void Lab::udpSend(const std::string& name, const UdpSend& o) {
    inNamespace(name, [&] {
        // A socket belongs to the namespace in which it was made, so it has to be created in here
        // and not by the caller.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw LabError(std::string("socket: ") + std::strerror(errno));
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local = endpoint(o.bind);
        // fromPort replaces any port written in o.bind.
        local.sin_port = htons(o.fromPort);
        const sockaddr_in to = endpoint(o.to);
        std::string error;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            error = "bind " + o.bind + ":" + std::to_string(o.fromPort);
        // Does nothing if bind failed, and stops at the first payload that is not sent whole.
        for (std::size_t i = 0; error.empty() && i < o.payloads.size(); ++i)
            if (::sendto(fd, o.payloads[i].data(), o.payloads[i].size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to) != static_cast<ssize_t>(o.payloads[i].size()))
                error = "sendto " + o.to;
        // errno is read before close(), which could change it. The exception waits until after
        // close(), so the descriptor is not lost.
        if (!error.empty()) error += std::string(": ") + std::strerror(errno);
        ::close(fd);
        if (!error.empty()) throw LabError("udpSend in " + name + ": " + error);
    });
}

void Lab::writeEtcFile(const std::string& name, const std::string& relativePath,
                       const std::string& content) {
    // `ip netns exec` lays the files of /etc/netns/<namespace> over those in /etc, so
    // "resolv.conf" is seen as /etc/resolv.conf by programs run through start() or exec(). This
    // happens as they start, so write the file first. A thread that used enterHost() still sees
    // the machine's own /etc.
    fs::path path = fs::path("/etc/netns") / ns(name) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw LabError("cannot write " + path.string());
}

}  // namespace lab
