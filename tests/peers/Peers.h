#pragma once
// Real peers from Debian (avahi-daemon, olad, ffmpeg) and the device simulator,
// each started in a device namespace of a lab, and a scanner that runs scans in
// the lab's host namespace and waits for the rows they should produce.

#include "Lab.h"

#include "table/DeviceTable.h"
#include "scan/ScanEngine.h"

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace peers {

using namespace std::chrono_literals;

using TempDir = lab::TemporaryFolder;

struct MdnsService {
    std::string instance;  // "STUDIO-PC (Camera 1)"
    std::string type;      // "_ndi._tcp"
    int port;
    std::vector<std::string> txt = {};       // "api_ver=v1.3", one TXT string each
    std::vector<std::string> subtypes = {};  // "_ravenna._sub._rtsp._tcp"
};

// avahi-daemon in namespace `ns` without D-Bus, with its own host name, a
// private /run and static services; returns once its start-up is complete.
lab::Process& startAvahi(lab::Lab& lab, const std::string& ns, const std::string& hostName,
                         const std::vector<MdnsService>& services);

// olad with only its Art-Net plugin, on `address`, as an unprivileged user.
lab::Process& startOlad(lab::Lab& lab, const std::string& ns, const std::string& address,
                        const std::string& shortName, const TempDir& configDir);

// ffmpeg announcing an L24/48000/2 stream titled `title` with SAP on
// 239.255.255.255:9875.
lab::Process& startFfmpegSap(lab::Lab& lab, const std::string& ns, const std::string& title);

// linuxptp's ptp4l on eth0 of `ns`: software time stamping, UDP/IPv4, an
// Announce every second, its own Unix socket in `dir`; `globalLines` go into
// its configuration's [global] ("masterOnly 1", "domainNumber 3").
lab::Process& startPtp4l(lab::Lab& lab, const std::string& ns, const TempDir& dir, const std::string& globalLines = {});

// lumivesta-sim with `arguments`; returns once it listens.
lab::Process& startSimulator(lab::Lab& lab, const std::string& ns, const std::vector<std::string>& arguments);

// Adds `first` to `last` (the last number of the address) to eth0 of `ns`.
void addAddresses(lab::Lab& lab, const std::string& ns, const std::string& prefix, int first, int last);

// The scan engine and its device table, living in the lab's host namespace.
class Scanner {
public:
    explicit Scanner(lab::Lab& lab);
    ~Scanner();

    void startScan(ScanChoice choice);
    // Handles datagrams until `done` holds or `timeout` passes; when `rescanEvery`
    // is not zero, scans again at that period (the peer may have missed a probe
    // sent while it was starting). Returns whether `done` held.
    bool waitFor(const std::function<bool(const DeviceTable&)>& done, std::chrono::milliseconds timeout,
                 std::optional<ScanChoice> rescan = std::nullopt, std::chrono::milliseconds rescanEvery = 0ms);
    // As waitFor, but sends the probes of the running scan again at that period,
    // keeping the rows listed so far.
    bool waitProbingAgain(const std::function<bool(const DeviceTable&)>& done, std::chrono::milliseconds timeout,
                          std::chrono::milliseconds probeEvery);
    // Handles datagrams for `period`.
    void settle(std::chrono::milliseconds period);

    const DeviceTable& table() const { return *table_; }
    // Every row as text, for failure messages.
    std::string rowsText() const;

private:
    std::unique_ptr<DeviceTable> table_;
    std::unique_ptr<ScanEngine> engine_;
};

// A predicate: some row has this IP, Host name and Extra Info (or an Extra Info
// that starts with `extraPrefix`, when `prefixOnly`).
std::function<bool(const DeviceTable&)> hasRow(const QString& ip, const QString& hostName, const QString& extra,
                                               bool prefixOnly = false);
const DeviceRow* findRow(const DeviceTable& table, const QString& ip, const QString& hostName);

}  // namespace peers
