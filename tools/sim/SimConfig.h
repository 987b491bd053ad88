#pragma once
// The simulator's description of its devices, read from the command line or a
// description file. Each --protocol starts a group of devices; the options after
// it describe that group ("all" starts one group per protocol, sharing them).

#include "protocols/Encoders.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

enum class ReplyTarget { Default, Requester, Group };

inline constexpr double kMaxDurationSeconds = 365.0 * 24 * 3600;
inline constexpr double kMaxIntervalSeconds = 24 * 3600;

struct DeviceGroup {
    int protocol = 0;
    int count = 1;
    int first = 1;                           // the number of the group's first device
    QString name;                            // template: %d number, %a address
    QString extra;                           // Tavelorn remainder, LiveWire info
    ModuleLayout layout = ModuleLayout::Plain;
    std::vector<std::uint32_t> addresses;    // host order; devices take them in turn
    std::uint16_t firmware = 0x0102;
    std::uint16_t oem = 0x7FF0;
    ReplyTarget replyTo = ReplyTarget::Default;
    int delayMs = 0;                         // before answering
    int rate = 0;                            // replies per second; 0 sends all at once
    double intervalSeconds = 5.0;            // SAP announcement period
};

struct SimConfig {
    std::vector<DeviceGroup> groups;
    double durationSeconds = 0;  // 0: until SIGINT or SIGTERM
    bool verbose = false;
};

struct ParseResult {
    std::optional<SimConfig> config;
    QString error;  // set when config is empty; "help" for --help, "version" for --version
};

// `arguments` excludes the program name. "--file PATH" is replaced by the
// whitespace-separated words of that file ("..." keeps spaces, # starts a comment).
ParseResult parseArguments(const QStringList& arguments);
// The same without "--file": the words of a description file, or of a command line.
ParseResult parseOptions(const QStringList& arguments);
QStringList splitDescription(const QString& text);

// "10.77.1.10-10.77.1.250", "10.77.1.10-250" or "10.0.0.1,10.0.0.5".
std::optional<std::vector<std::uint32_t>> parseAddresses(const QString& text);
std::optional<int> parseProtocol(const QString& text);  // name or index; -1 for "all"

// Device `number` of a group, sending from `address`: what its protocol's
// encoders put in its replies (DeviceRecord::reply, protocols/Encoders.h).
DeviceFacts deviceFacts(const DeviceGroup& group, int number, std::uint32_t address);
// How a device of the group's protocol answers.
const DeviceRecord& deviceRecord(int protocol);

// A locally administered MAC address that names the protocol and the device.
QByteArray deviceMac(int protocol, int number);
// "Node %d" -> "Node 7": %d is the device number, %a its address, %% a percent sign.
QByteArray expandTemplate(const QString& pattern, int number, std::uint32_t address);

QString defaultName(int protocol);
QString defaultExtra(int protocol);
QString usage();

}  // namespace sim
