/*
 * Starts real network daemons and the device simulator in a lab's namespaces, and runs scans
 * against them until expected rows appear. Each start function writes whatever configuration its
 * peer needs, launches it through the lab and hands back a reference to the process. Avahi and the
 * simulator are waited for until they report readiness; the others return at once, so a first
 * probe can come too early for them. Scanner owns the table and the engine, and its waiting loops
 * alternate between testing a predicate and running the Qt event loop, which is what turns
 * received datagrams into rows.
 */
#include "Peers.h"

#include "scan/LocalAddresses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

namespace peers {

using TempDir = lab::TemporaryFolder;
lab::Process& startAvahi(lab::Lab& lab, const std::string& ns, const std::string& hostName,
                         const std::vector<MdnsService>& services) {
    // The limit of 1000 packets per 1,000,000 microseconds leaves room for repeated probes, and
    // with host information and workstation records off, the configured services stay the main
    // content of the answers.
    lab.writeEtcFile(ns, "avahi/avahi-daemon.conf",
                     "[server]\n"
                     "host-name=" + hostName + "\n"
                     "use-ipv4=yes\nuse-ipv6=no\nallow-interfaces=eth0\nenable-dbus=no\n"
                     "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                     "[wide-area]\nenable-wide-area=no\n"
                     "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    int n = 0;
    for (const MdnsService& service : services) {
        // The values enter the XML unescaped, so callers must pass text that is already valid
        // there. Avahi's format wants subtypes between type and port, and TXT records after the
        // port.
        std::string subtypes, texts;
        for (const std::string& subtype : service.subtypes) subtypes += "<subtype>" + subtype + "</subtype>";
        for (const std::string& text : service.txt) texts += "<txt-record>" + text + "</txt-record>";
        lab.writeEtcFile(ns, "avahi/services/peer" + std::to_string(n++) + ".service",
                         "<?xml version=\"1.0\" standalone='no'?>\n"
                         "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                         "<service-group>\n"
                         "  <name>" + service.instance + "</name>\n"
                         "  <service><type>" + service.type + "</type>" + subtypes + "<port>" +
                         std::to_string(service.port) + "</port>" + texts + "</service>\n"
                         "</service-group>\n");
    }
    // A private /run keeps its pid file and socket away from any other avahi.
    lab::Process& avahi = lab.start(
        ns, {"unshare", "-m", "sh", "-c",
             "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits 2>&1"});
    avahi.expectLine("Server startup complete", 15s);
    return avahi;
}

// Returns as soon as olad is launched, not once it listens. The folder belongs to the caller and
// has to outlive the process.
lab::Process& startOlad(lab::Lab& lab, const std::string& ns, const std::string& address,
                        const std::string& shortName, const TempDir& configDir) {
    // A plugin without a configuration file starts with its defaults, often enabled.
    for (const char* plugin : {"dummy", "e131", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                               "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                               "stageprofi", "uartdmx", "usbdmx", "usbserial", "dmx4linux", "nanoleaf"})
        configDir.write(std::string("ola-") + plugin + ".conf", "enabled = false\n");
    configDir.write("ola-artnet.conf", "enabled = true\nip = " + address + "\nshort_name = " + shortName +
                                           "\nlong_name = " + shortName + " (lab)\n");
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw lab::LabError("no user nobody");
    // Ownership changes only after every file is written, so that olad, running as nobody, can
    // read and rewrite its settings.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(configDir.path()))
        if (::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw lab::LabError("chown failed");
    // The recursive iterator yields the contents but not the folder itself.
    if (::chown(configDir.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw lab::LabError("chown failed");
    // olad refuses to run as root.
    return lab.start(ns, {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "olad", "-c",
                          configDir.path(), "--no-http", "--no-register-with-dns-sd"});
}

lab::Process& startFfmpegSap(lab::Lab& lab, const std::string& ns, const std::string& title) {
    // Without -re ffmpeg would send as fast as it can encode; the sine source has no end, so the
    // stream lasts until the process is stopped.
    return lab.start(ns, {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                          "sine=frequency=1000:sample_rate=48000", "-ac", "2", "-c:a", "pcm_s24be", "-metadata",
                          "title=" + title, "-f", "sap",
                          "sap://239.69.1.1:5004?announce_addr=239.255.255.255&announce_port=9875"});
}

lab::Process& startPtp4l(lab::Lab& lab, const std::string& ns, const TempDir& dir, const std::string& globalLines) {
    // The announce interval is a power of two: 0 means 1 s, and a timeout of 2 intervals gives 2
    // s. Instances need separate folders, as the file and socket names are fixed.
    dir.write("ptp4l.conf", "[global]\nlogAnnounceInterval 0\nannounceReceiptTimeout 2\nuds_address " + dir.path() +
                                "/ptp4l\n" + globalLines + "\n");
    return lab.start(ns, {"ptp4l", "-i", "eth0", "-S", "-4", "-m", "-q", "-f", dir.path() + "/ptp4l.conf"});
}

lab::Process& startSimulator(lab::Lab& lab, const std::string& ns, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{LUMIVESTA_SIM_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    lab::Process& sim = lab.start(ns, argv);
    sim.expectLine("lumivesta-sim ready", 30s);
    return sim;
}

void addAddresses(lab::Lab& lab, const std::string& ns, const std::string& prefix, int first, int last) {
    TempDir dir;
    std::string batch;
    // A prefix of "10.77.1." with 5 and 7 adds .5, .6 and .7, each with broadcast 10.77.1.255. If
    // first exceeds last, the batch is empty.
    for (int i = first; i <= last; ++i) batch += "addr add " + prefix + std::to_string(i) + "/24 brd + dev eth0\n";
    dir.write("batch", batch);
    lab.exec(ns, {"ip", "-batch", dir.path() + "/batch"});
}

Scanner::Scanner(lab::Lab& lab) {
    // Sockets and receive threads belong to the namespace of the thread that
    // makes them: enter the host namespace before the engine exists.
    lab.enterHost();
    table_ = std::make_unique<DeviceTable>();
    table_->setLocalAddressQuery(&LocalIP);
    engine_ = std::make_unique<ScanEngine>(*table_);
}

// Members are destroyed in reverse order of declaration: the engine goes before the table it
// writes to.
Scanner::~Scanner() = default;

void Scanner::startScan(ScanChoice choice) { engine_->startScan(choice, QString()); }

// The predicate is tested before the clock, so rows already present succeed even with a zero
// timeout. A rescan clears the table, so its period must exceed the time a peer needs to answer.
bool Scanner::waitFor(const std::function<bool(const DeviceTable&)>& done, std::chrono::milliseconds timeout,
                      std::optional<ScanChoice> rescan, std::chrono::milliseconds rescanEvery) {
    QElapsedTimer total, sinceScan;
    total.start();
    sinceScan.start();
    while (!done(*table_)) {
        if (total.elapsed() >= timeout.count()) return false;
        if (rescan && rescanEvery.count() > 0 && sinceScan.elapsed() >= rescanEvery.count()) {
            startScan(*rescan);
            sinceScan.restart();
        }
        // Runs the event loop; a plain sleep would leave received datagrams unhandled.
        QTest::qWait(20);
    }
    return true;
}

bool Scanner::waitProbingAgain(const std::function<bool(const DeviceTable&)>& done, std::chrono::milliseconds timeout,
                               std::chrono::milliseconds probeEvery) {
    // As the window and the command-line scanner do when they probe again.
    table_->setMergeRepeatedAnswers(true);
    QElapsedTimer total, sinceProbe;
    total.start();
    sinceProbe.start();
    while (!done(*table_)) {
        if (total.elapsed() >= timeout.count()) return false;
        // A zero period probes on every pass, about every 20 ms, whereas in waitFor zero turns
        // repetition off.
        if (sinceProbe.elapsed() >= probeEvery.count()) {
            engine_->probeAgain();
            sinceProbe.restart();
        }
        QTest::qWait(20);
    }
    return true;
}

void Scanner::settle(std::chrono::milliseconds period) { QTest::qWait(static_cast<int>(period.count())); }

std::string Scanner::rowsText() const {
    std::string text = std::to_string(table_->rowCount()) + " rows:\n";
    for (int i = 0; i < table_->rowCount(); ++i) {
        const DeviceRow& row = table_->rowAt(i);
        text += "  " + row.ip.toStdString() + " | " + row.hostName.toStdString() + " | " +
                row.macAddress.toStdString() + " | " + row.extraInfo.toStdString() + "\n";
    }
    return text;
}

std::function<bool(const DeviceTable&)> hasRow(const QString& ip, const QString& hostName, const QString& extra,
                                               bool prefixOnly) {
    // Captures by copy, so the predicate can outlive the arguments. With prefixOnly, an empty
    // extra matches every Extra Info.
    return [=](const DeviceTable& table) {
        for (int i = 0; i < table.rowCount(); ++i) {
            const DeviceRow& row = table.rowAt(i);
            if (row.ip == ip && row.hostName == hostName &&
                (prefixOnly ? row.extraInfo.startsWith(extra) : row.extraInfo == extra))
                return true;
        }
        return false;
    };
}

// Returns the first match, or null. The pointer leads into the table, so copy the row before the
// next scan or datagram changes it.
const DeviceRow* findRow(const DeviceTable& table, const QString& ip, const QString& hostName) {
    for (int i = 0; i < table.rowCount(); ++i)
        if (table.rowAt(i).ip == ip && table.rowAt(i).hostName == hostName) return &table.rowAt(i);
    return nullptr;
}

}  // namespace peers
