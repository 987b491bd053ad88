// The NDI scan against the mDNS browsers people use instead: 1,000 and 5,000
// NDI sources, each on an address of its own, played by lumivesta-sim in a
// device namespace, all answering a query at once, and 1,000 paced at 2,000
// answers a second; in the scanning namespace, one after the other in the same
// run, our scan engine, python3-zeroconf's ServiceBrowser and avahi-browse
// (avahi-daemon there too, with a D-Bus system bus of its own). For each: how
// many sources it lists and the time to the last one, counted from just before
// its sockets are made (ours: the scan's start; zeroconf: its Zeroconf object;
// avahi-browse: its process start, the daemon being up already). Each of them
// stops at all sources or after the time limit. The kernel's drop count of
// the browser's port 5353 sockets is shown beside it.
//
//   sudo build/release/bench/peers_bench [time limit in s, default 20]
//
// Everything runs with its defaults; avahi-daemon's configuration only names
// the interface and turns IPv6 and publishing off.

#include "Lab.h"
#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Listing {
    int listed = 0;
    std::optional<double> lastMs;  // to the last source listed
    long long kernelDrops = 0;     // datagrams the system dropped at the browser's port 5353 sockets
};

// The drops of every UDP socket at port 5353 in the scanning namespace, from
// /proc/net/udp (the last column); read while the browser still runs.
long long mdnsSocketDrops(lab::Lab& lab) {
    std::istringstream table(lab.exec("host", {"cat", "/proc/net/udp"}));
    std::string line;
    std::getline(table, line);  // the header
    long long drops = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, field, last;
        fields >> slot >> local;
        if (local.size() < 5 || local.substr(local.size() - 5) != ":14E9") continue;
        while (fields >> field) last = field;
        drops += std::atoll(last.c_str());
    }
    return drops;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Source i sends from 10.79.1.1 + i (a /16: 10.79.1.255 and 10.79.2.0 are
// addresses like any other).
std::string sourceAddress(int i) {
    const int n = 0x0101 + i;
    return "10.79." + std::to_string(n >> 8) + "." + std::to_string(n & 255);
}

void addSourceAddresses(lab::Lab& lab, const std::string& directory, int sources) {
    std::ofstream batch(directory + "/addresses");
    for (int i = 0; i < sources; ++i) batch << "addr add " << sourceAddress(i) << "/16 brd + dev eth0\n";
    batch.close();
    lab.exec("sources", {"ip", "-batch", directory + "/addresses"});
}

Listing ourScan(lab::Lab& lab, int sources, int limitSeconds) {
    lab.enterHost();
    Listing listing;
    {
        DeviceTable table;
        ScanEngine engine(table);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        const Clock::time_point start = Clock::now();
        QObject::connect(&engine, &ScanEngine::datagramsHandled, &loop, [&] {
            if (table.count() != listing.listed) {
                listing.listed = table.count();
                listing.lastMs = millisecondsSince(start);
            }
            if (listing.listed >= sources) loop.quit();
        });
        engine.startScan(ScanChoice::one(Protocol::NDI), QString());
        limit.start(limitSeconds * 1000);
        loop.exec();
        listing.kernelDrops = mdnsSocketDrops(lab);
    }
    lab.leaveHost();
    return listing;
}

Listing zeroconfBrowser(lab::Lab& lab, int sources, int limitSeconds) {
    lab::Process& browser = lab.start("host", {"/usr/bin/python3", ZEROCONF_BROWSE_PATH, "_ndi._tcp.local.",
                                               std::to_string(sources), std::to_string(limitSeconds)});
    const std::string line = browser.expectLine("listed ", std::chrono::seconds(limitSeconds + 30));
    Listing listing;
    double lastMs = -1;
    if (std::sscanf(line.c_str(), "listed %d last_ms %lf", &listing.listed, &lastMs) == 2 && lastMs >= 0)
        listing.lastMs = lastMs;
    listing.kernelDrops = mdnsSocketDrops(lab);
    browser.terminate();
    return listing;
}

// A D-Bus system bus for avahi alone, at a socket in `directory`; returns its address.
std::string startSystemBus(lab::Lab& lab, const std::string& directory) {
    const std::string socket = directory + "/system_bus_socket";
    std::ofstream(directory + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path=" << socket << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    lab::Process& bus = lab.start("host", {"dbus-daemon", "--config-file=" + directory + "/bus.conf", "--nofork",
                                           "--nopidfile", "--print-address"});
    bus.expectLine("unix:", std::chrono::seconds(10));
    return "unix:path=" + socket;
}

Listing avahiBrowse(lab::Lab& lab, const std::string& busAddress, int sources, int limitSeconds) {
    const Clock::time_point start = Clock::now();
    lab::Process& browser = lab.start("host", {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress, "stdbuf", "-oL",
                                               "avahi-browse", "--parsable", "_ndi._tcp"});
    std::set<std::string> names;
    Listing listing;
    while (static_cast<int>(names.size()) < sources && millisecondsSince(start) < limitSeconds * 1000.0) {
        const std::optional<std::string> line = browser.readLine(std::chrono::milliseconds(200));
        if (!line || line->rfind("+;", 0) != 0) continue;
        // +;interface;protocol;name;type;domain
        if (names.insert(*line).second) listing.lastMs = millisecondsSince(start);
    }
    listing.listed = static_cast<int>(names.size());
    listing.kernelDrops = mdnsSocketDrops(lab);
    browser.terminate();
    return listing;
}

lab::Process& startAvahi(lab::Lab& lab, const std::string& busAddress) {
    lab.writeEtcFile("host", "avahi/avahi-daemon.conf",
                     "[server]\nhost-name=scanner\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=eth0\n"
                     "enable-dbus=yes\n"
                     "[wide-area]\nenable-wide-area=no\n"
                     "[publish]\ndisable-publishing=yes\n");
    // A private /run keeps its pid file and socket away from any other avahi.
    lab::Process& avahi =
        lab.start("host", {"env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress, "unshare", "-m", "sh", "-c",
                           "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits 2>&1"});
    avahi.expectLine("Server startup complete", std::chrono::seconds(15));
    return avahi;
}

void print(const char* name, int sources, const Listing& listing) {
    if (listing.lastMs)
        std::printf("  %-22s %5d of %d listed, last after %8.1f ms", name, listing.listed, sources, *listing.lastMs);
    else
        std::printf("  %-22s %5d of %d listed", name, listing.listed, sources);
    std::printf("; kernel drops at port 5353 so far: %lld\n", listing.kernelDrops);
    std::fflush(stdout);
}

void ratio(const char* name, const Listing& ours, const Listing& peer) {
    if (ours.lastMs && peer.lastMs)
        std::printf("  time to the last: %s / ours = %.2f (%d against our %d listed)\n", name, *peer.lastMs / *ours.lastMs,
                    peer.listed, ours.listed);
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "peers_bench builds network namespaces and needs root\n");
        return 0;
    }
    const int limitSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QCoreApplication application(argc, argv);
    std::string directory = "/tmp/lumivesta-peers-bench-XXXXXX";
    if (!::mkdtemp(directory.data())) return 1;

    int status = 0;
    try {
        // All sources answer each query at once (the hardest case for a browser),
        // then 1,000 paced at 2,000 answers a second, as devices that each wait
        // a moment of their own before answering.
        const std::pair<int, int> scenarios[] = {{1000, 0}, {5000, 0}, {1000, 2000}};
        for (const auto& [sources, rate] : scenarios) {
            lab::Lab lab;
            lab.addHost({"10.79.0.1/16"});
            lab.addDevice("sources", "10.79.0.10/16");
            addSourceAddresses(lab, directory, sources);
            lab::Process& simulator =
                lab.start("sources", {LUMIVESTA_SIM_PATH, "--protocol", "ndi", "--count", std::to_string(sources),
                                      "--addresses", sourceAddress(0) + "-" + sourceAddress(sources - 1), "--rate",
                                      std::to_string(rate)});
            simulator.expectLine("lumivesta-sim ready", std::chrono::seconds(30));

            if (rate == 0)
                std::printf("%d NDI sources, all answering at once (time limit %d s):\n", sources, limitSeconds);
            else
                std::printf("%d NDI sources, %d answers a second (time limit %d s):\n", sources, rate, limitSeconds);
            const Listing ours = ourScan(lab, sources, limitSeconds);
            print("lumivesta scan engine", sources, ours);
            const Listing zeroconf = zeroconfBrowser(lab, sources, limitSeconds);
            print("python3-zeroconf", sources, zeroconf);
            const std::string bus = startSystemBus(lab, directory);
            startAvahi(lab, bus);
            const Listing avahi = avahiBrowse(lab, bus, sources, limitSeconds);
            print("avahi-browse", sources, avahi);
            ratio("python3-zeroconf", ours, zeroconf);
            ratio("avahi-browse", ours, avahi);
            std::printf("\n");
        }
    } catch (const lab::LabError& error) {
        std::fprintf(stderr, "peers_bench: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(directory);
    return status;
}
