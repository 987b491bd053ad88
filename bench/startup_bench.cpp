// Start-up: from process start to the main window shown (the X server maps it),
// to its first frame drawn (the X server's damage report: what the user sees
// of it, where the mapped window may still be empty), and to the first probe
// on the wire (a socket in a device namespace receives
// it), against a minimal Qt Widgets program that shows one window of the same
// size, and against the same window with one line of text, all three started
// alternately in the same run. The empty window never reads the font
// configuration nor loads a font; any window with text does, and the second
// reference tells how much of the difference that is. Medians of 10 after one unmeasured
// start of each (font and plugin caches warm). Beside the wall-clock times, the
// processor time the program's main thread had used when its window was mapped:
// on a shared machine that tells the work apart from the waiting for a core.
//
// Runs as root: it starts its own Xvfb, builds two namespaces joined by a veth
// pair and starts both programs in the host one, so the probe the program
// broadcasts as it opens stays inside them.
//
//   sudo build/release/bench/startup_bench [runs [program]]
// (program: another build of multi-lumivesta, to compare two builds against
// the same minimal window)

#include "BurstNetwork.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kProbePort = 30718;  // the first protocol's probe, sent as the window opens
constexpr auto kTimeout = std::chrono::seconds(30);

double millisecondsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "QT_QPA_PLATFORM" && name != "WAYLAND_DISPLAY" && name != "XDG_RUNTIME_DIR")
            environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// An Xvfb of our own on a free display; the number comes back on a pipe.
struct Xserver {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int channel[2];
        if (::pipe(channel) != 0) return false;
        pid = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(channel[1]), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp"},
                    {});
        ::close(channel[1]);
        if (pid < 0) return false;
        std::string number;
        char c;
        while (::read(channel[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(channel[0]);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }
    ~Xserver() {
        if (pid > 0) stop(pid);
    }
};

// A UDP socket at the probe port, made in the device namespace.
int probeListener(const burst::Network& network) {
    int fd = -1;
    std::thread([&] {
        if (!network.enterDevice()) return;
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kProbePort);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            ::close(fd);
            fd = -1;
        }
    }).join();
    return fd;
}

void drain(int fd) {
    char buffer[2048];
    while (::recv(fd, buffer, sizeof buffer, 0) >= 0) {
    }
}

// Processor time a thread has used, from the scheduler's own account.
double threadProcessorMs(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return 0;
    unsigned long long nanoseconds = 0;
    const bool read = std::fscanf(file, "%llu", &nanoseconds) == 1;
    std::fclose(file);
    return read ? nanoseconds / 1e6 : 0;
}

struct Start {
    double processorMs = 0;  // of the main thread, when the window was mapped
    std::optional<double> shownMs;
    std::optional<double> drawnMs;
    std::optional<double> probeMs;
};

// What the X server reports drawn on the screen: once drawing follows a
// report, the next drawing is reported only after the report is taken back.
struct ScreenDamage {
    Damage damage = 0;
    int eventBase = 0;

    bool watch(Display* x) {
        int errorBase = 0;
        if (!XDamageQueryExtension(x, &eventBase, &errorBase)) return false;
        damage = XDamageCreate(x, DefaultRootWindow(x), XDamageReportNonEmpty);
        return true;
    }
    bool reported(const XEvent& event) const { return event.type == eventBase + XDamageNotify; }
    void takeBack(Display* x) const { XDamageSubtract(x, damage, None, None); }
};

// Starts `program` and waits for its first top-level window to be mapped and
// drawn and, when `probe` is set, for its first probe.
Start measureStart(const std::vector<std::string>& command, Display* x, const ScreenDamage& screen,
                   const std::string& display, const std::string& runtimeDirectory, int udp, bool probe) {
    screen.takeBack(x);
    XSync(x, False);
    while (XPending(x)) {
        XEvent discarded;
        XNextEvent(x, &discarded);
    }
    drain(udp);
    Start start;
    const Clock::time_point began = Clock::now();
    const pid_t pid =
        spawn(command, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtimeDirectory});
    if (pid < 0) return start;
    while ((!start.shownMs || !start.drawnMs || (probe && !start.probeMs)) && Clock::now() - began < kTimeout) {
        pollfd fds[2] = {{ConnectionNumber(x), POLLIN, 0}, {udp, POLLIN, 0}};
        if (!XPending(x)) ::poll(fds, 2, 100);
        const Clock::time_point now = Clock::now();
        if (fds[1].revents & POLLIN) {
            drain(udp);
            if (!start.probeMs) start.probeMs = millisecondsSince(began, now);
        }
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && !start.shownMs) {
                start.shownMs = millisecondsSince(began, now);
                start.processorMs = threadProcessorMs(pid);
                // Drawing before the window is mapped is not the window's.
                screen.takeBack(x);
            } else if (screen.reported(event) && start.shownMs && !start.drawnMs) {
                start.drawnMs = millisecondsSince(began, now);
            }
        }
    }
    stop(pid);
    return start;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "startup_bench builds network namespaces and needs root\n");
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string programPath = argc > 2 ? argv[2] : LUMIVESTA_PROGRAM_PATH;
    std::string runtimeDirectory = "/tmp/lumivesta-startup-bench-XXXXXX";
    if (!::mkdtemp(runtimeDirectory.data())) return 1;
    Xserver server;
    if (!server.start()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    Display* x = XOpenDisplay(server.display.c_str());
    if (!x) {
        std::fprintf(stderr, "could not open display %s\n", server.display.c_str());
        return 1;
    }
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    ScreenDamage screen;
    if (!screen.watch(x)) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return 1;
    }
    XSync(x, False);

    burst::Network network;
    if (!network.ready()) return 1;
    const int udp = probeListener(network);
    // The programs are started from this thread, so they are born in the host namespace.
    if (udp < 0 || !network.enterHost()) {
        std::fprintf(stderr, "could not listen in the device namespace\n");
        return 1;
    }

    std::vector<double> shown, drawn, probe, reference, referenceDrawn, withText, programProcessor, referenceProcessor;
    int missing = 0;
    for (int run = 0; run <= runs; ++run) {
        const Start program = measureStart({programPath}, x, screen, server.display, runtimeDirectory, udp, true);
        const Start minimal = measureStart({MINIMAL_WINDOW_PATH}, x, screen, server.display, runtimeDirectory, udp, false);
        const Start text = measureStart({MINIMAL_WINDOW_PATH, "--text"}, x, screen, server.display, runtimeDirectory, udp, false);
        if (!program.drawnMs || !program.probeMs || !minimal.drawnMs || !text.drawnMs) {
            ++missing;
            std::printf("run %d: an event did not come within %lld s\n", run, static_cast<long long>(kTimeout.count()));
            continue;
        }
        std::printf("run %2d%s: program shown %6.1f ms, drawn %6.1f ms, first probe %6.1f ms; minimal window shown "
                    "%6.1f ms, drawn %6.1f ms, with text %6.1f ms\n",
                    run, run == 0 ? " (warm-up, not counted)" : "", *program.shownMs, *program.drawnMs,
                    *program.probeMs, *minimal.shownMs, *minimal.drawnMs, *text.shownMs);
        std::fflush(stdout);
        if (run == 0) continue;
        shown.push_back(*program.shownMs);
        drawn.push_back(*program.drawnMs);
        referenceDrawn.push_back(*minimal.drawnMs);
        probe.push_back(*program.probeMs);
        reference.push_back(*minimal.shownMs);
        withText.push_back(*text.shownMs);
        programProcessor.push_back(program.processorMs);
        referenceProcessor.push_back(minimal.processorMs);
    }
    XCloseDisplay(x);
    ::close(udp);
    std::filesystem::remove_all(runtimeDirectory);
    if (shown.empty()) return 1;
    const double referenceMs = median(reference);
    std::printf("\nmedians of %zu runs:\n", shown.size());
    std::printf("  program: window shown %.1f ms, its first frame drawn %.1f ms, first probe on the wire %.1f ms\n",
                median(shown), median(drawn), median(probe));
    std::printf("  minimal Qt Widgets window shown %.1f ms, drawn %.1f ms\n", referenceMs, median(referenceDrawn));
    std::printf("  minimal window with one line of text shown %.1f ms (%.2f of the minimal one)\n", median(withText),
                median(withText) / referenceMs);
    std::printf("ratio shown / minimal = %.2f, first probe / minimal = %.2f  (goal: at most 1.3)\n",
                median(shown) / referenceMs, median(probe) / referenceMs);
    std::printf("ratio drawn / minimal drawn = %.2f\n", median(drawn) / median(referenceDrawn));
    std::printf("ratio shown / minimal with text = %.2f, first probe / minimal with text = %.2f\n",
                median(shown) / median(withText), median(probe) / median(withText));
    std::printf("processor time of the main thread to the window shown: program %.1f ms, minimal %.1f ms, ratio %.2f\n",
                median(programProcessor), median(referenceProcessor),
                median(programProcessor) / median(referenceProcessor));
    return missing == 0 ? 0 : 1;
}
