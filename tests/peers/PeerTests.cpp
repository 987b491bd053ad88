// Scans against real peers from Debian and against the device simulator, each
// device in a namespace of its own on a private LAN, the scanner in the lab's
// host namespace.

#include "PeerTest.h"
#include "SimulatedDevices.h"

#include "protocols/Catalogue.h"

#include <algorithm>
#include <filesystem>


namespace {

using namespace peers;

TEST_F(PeerTest, AvahiNdiSourceIsListedAsSourceAndMachine) {
    lab->addDevice("studio", "10.77.1.20/24");
    startAvahi(*lab, "studio", "studio-pc", {{"STUDIO-PC (Camera 1)", "_ndi._tcp", 5961}});

    scanner().startScan(ScanChoice::one(Protocol::NDI));
    EXPECT_TRUE(scanner().waitFor(hasRow("10.77.1.20", "Camera 1", "STUDIO-PC "), 15s, ScanChoice::one(Protocol::NDI), 2s))
        << scanner().rowsText();
}

// In a scan of every protocol, a source that avahi withdraws (its service file
// removed; avahi notices and says goodbye) leaves the list; another host's stays.
// (An answer lists one source: the decoder reads the first record only.)
TEST_F(PeerTest, AvahiWithdrawnNdiSourceLeavesOnItsGoodbye) {
    lab->addDevice("studio", "10.77.1.20/24");
    lab->addDevice("edit", "10.77.1.21/24");
    startAvahi(*lab, "studio", "studio-pc", {{"STUDIO-PC (Camera 1)", "_ndi._tcp", 5961}});
    startAvahi(*lab, "edit", "edit-pc", {{"EDIT-PC (Program)", "_ndi._tcp", 5961}});
    const auto camera = hasRow("10.77.1.20", "Camera 1", "STUDIO-PC ");
    const auto program = hasRow("10.77.1.21", "Program", "EDIT-PC ");
    scanner().startScan(ScanChoice::all());
    ASSERT_TRUE(scanner().waitFor([&](const DeviceTable& t) { return camera(t) && program(t); }, 15s, ScanChoice::all(), 2s))
        << scanner().rowsText();

    std::filesystem::remove("/etc/netns/" + lab->ns("edit") + "/avahi/services/peer0.service");
    EXPECT_TRUE(scanner().waitFor([&](const DeviceTable& t) { return !program(t); }, 15s)) << scanner().rowsText();
    EXPECT_TRUE(camera(scanner().table())) << scanner().rowsText();
    EXPECT_EQ(scanner().table().rowAt(0).protocol, Protocol::NDI);
}

// avahi does not answer the one-label query "default._dante-ddm-d"; the device
// is found by its announcements, whose first record (TXT) is owned by the
// instance's full name.
TEST_F(PeerTest, AvahiDanteDeviceAnnouncementIsListed) {
    lab->addDevice("rack", "10.77.1.21/24");
    scanner().startScan(ScanChoice::one(Protocol::DanteDevice));
    startAvahi(*lab, "rack", "stage-rack", {{"Stage Rack", "_dante-ddm-d._udp", 8700}});

    const QString owner = "Stage Rack._dante-ddm-d._udp.local";
    EXPECT_TRUE(scanner().waitFor(
        [&](const DeviceTable& table) {
            for (int i = 0; i < table.rowCount(); ++i)
                if (table.rowAt(i).ip == "10.77.1.21" && table.rowAt(i).extraInfo == owner) return true;
            return false;
        },
        15s))
        << scanner().rowsText();
}

// The scanning host runs its own avahi-daemon on port 5353: the scan shares the
// port, avahi still hears the query and answers it, and both answers are listed
// (an answer from the machine's own address is listed too).
TEST_F(PeerTest, AvahiOnTheScanningHostKeepsWorking) {
    lab->addDevice("studio", "10.77.1.20/24");
    lab::Process& hostAvahi = startAvahi(*lab, "host", "scanner-pc", {{"SCANNER-PC (Preview)", "_ndi._tcp", 5961}});
    lab::Process& deviceAvahi = startAvahi(*lab, "studio", "studio-pc", {{"STUDIO-PC (Camera 1)", "_ndi._tcp", 5961}});

    scanner().startScan(ScanChoice::one(Protocol::NDI));
    EXPECT_TRUE(scanner().waitFor(
        [](const DeviceTable& table) {
            return hasRow("10.77.1.1", "Preview", "SCANNER-PC ")(table) &&
                   hasRow("10.77.1.20", "Camera 1", "STUDIO-PC ")(table);
        },
        20s, ScanChoice::one(Protocol::NDI), 2s))
        << scanner().rowsText();
    EXPECT_TRUE(hostAvahi.running());
    EXPECT_TRUE(deviceAvahi.running());
}

TEST_F(PeerTest, FfmpegSapStreamIsListed) {
    lab->addDevice("stagebox", "10.77.1.30/24");
    scanner().startScan(ScanChoice::one(Protocol::SAP));
    lab::Process& ffmpeg = startFfmpegSap(*lab, "stagebox", "Stage Box 1");

    EXPECT_TRUE(scanner().waitFor(hasRow("10.77.1.30", "Stage Box 1", "m=audio 5004 RTP/AVP 96 a=", true), 15s))
        << scanner().rowsText() << (ffmpeg.running() ? "" : "ffmpeg has ended\n");
}

TEST_F(PeerTest, OladArtNetNodeIsListed) {
    lab->addDevice("node", "10.77.1.40/24");
    TempDir config;
    lab::Process& olad = startOlad(*lab, "node", "10.77.1.40", "Lab OLA Node", config);

    scanner().startScan(ScanChoice::one(Protocol::ArtNet));
    EXPECT_TRUE(scanner().waitFor(hasRow("10.77.1.40", "Lab OLA Node", "Firm: 0, OEM: 1073"), 15s, ScanChoice::one(Protocol::ArtNet), 1s))
        << scanner().rowsText() << (olad.running() ? "" : "olad has ended\n");
}

// Real peers and simulated devices on two LANs, one scan of every protocol:
// each device is listed once, under its own protocol.
class TwoLanPeerTest : public PeerTest {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24", "10.77.2.1/24"});
    }
};

TEST_F(TwoLanPeerTest, AllProtocolsListsRealPeersAndSimulatedDevicesOnceUnderTheirProtocols) {
    struct Expected {
        const char* ip;
        int protocol;
        QString hostName;
        QString extraPrefix;
    };
    std::vector<Expected> expected;
    auto simulate = [&](int protocol, const char* ns, const char* address, int segment) {
        const SimulatedDevices& sim = kSimulatedDevices[protocol];
        lab->addDevice(ns, std::string(address) + "/24", segment);
        startSimulator(*lab, ns, {"--protocol", std::to_string(protocol), "--count", "1", "--addresses", address,
                                  "--name", sim.name, "--interval", "0.4"});
        auto text = [&](const char* pattern) {
            return QString::fromUtf8(pattern).replace("%d", "1").replace("%a", QString::fromLatin1(address));
        };
        expected.push_back({address, protocol, text(sim.hostName), text(sim.extra)});
    };
    simulate(Protocol::IPAudioModule, "module", "10.77.1.10", 0);
    simulate(Protocol::LiveWire, "studio", "10.77.1.17", 0);
    simulate(Protocol::Tavelorn, "rack", "10.77.2.20", 1);
    lab->addDevice("camera", "10.77.1.12/24", 0);
    startAvahi(*lab, "camera", "camera-pc", {{"CAMERA-PC (Camera 1)", "_ndi._tcp", 5961}});
    expected.push_back({"10.77.1.12", Protocol::NDI, "Camera 1", "CAMERA-PC "});
    lab->addDevice("stagebox", "10.77.2.15/24", 1);
    lab::Process& ffmpeg = startFfmpegSap(*lab, "stagebox", "Stage Box 1");
    expected.push_back({"10.77.2.15", Protocol::SAP, "Stage Box 1", "m=audio 5004 RTP/AVP 96 a="});
    lab->addDevice("node", "10.77.2.40/24", 1);
    TempDir config;
    lab::Process& olad = startOlad(*lab, "node", "10.77.2.40", "Lab OLA Node", config);
    expected.push_back({"10.77.2.40", Protocol::ArtNet, "Lab OLA Node", "Firm: 0, OEM: 1073"});

    const auto listedOnce = [&](const DeviceTable& table, const Expected& want) {
        int found = 0;
        for (int i = 0; i < table.count(); ++i) {
            const DeviceRow& row = table.rowAt(i);
            if (row.ip == QLatin1String(want.ip) && row.protocol == want.protocol && row.hostName == want.hostName &&
                row.extraInfo.startsWith(want.extraPrefix))
                ++found;
        }
        return found == 1;
    };
    const auto everyDevice = [&](const DeviceTable& table) {
        return std::all_of(expected.begin(), expected.end(), [&](const Expected& want) { return listedOnce(table, want); });
    };
    // olad and avahi answer a probe only once they are up; ffmpeg announces every 5 s.
    scanner().startScan(ScanChoice::all());
    ASSERT_TRUE(scanner().waitProbingAgain(everyDevice, 20s, 2s))
        << scanner().rowsText() << (ffmpeg.running() ? "" : "ffmpeg has ended\n") << (olad.running() ? "" : "olad has ended\n");
    scanner().settle(1500ms);
    const DeviceTable& table = scanner().table();
    EXPECT_TRUE(everyDevice(table)) << scanner().rowsText();
    // Nothing under another device's protocol. (avahi's own announcements of
    // the source, owned by its full name, are a second NDI row at its address.)
    for (int i = 0; i < table.count(); ++i) {
        const DeviceRow& row = table.rowAt(i);
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const Expected& want) {
            return row.ip == QLatin1String(want.ip) && row.protocol == want.protocol;
        })) << row.ip.toStdString() << " under " << protocolLabel(row.protocol).toStdString();
    }
}

// The simulator in one namespace plays three devices of a protocol from three
// addresses; a scan lists each of them once, as its decoder reads it.
// Each protocol's devices, and a few ways of answering.
struct SimCase {
    const char* label;
    SimulatedDevices devices;
    std::vector<std::string> options{};  // further simulator options
};

void PrintTo(const SimCase& c, std::ostream* out) { *out << c.label; }

// %d: the device number; %a: its address, 10.77.1.50 for device 1.
std::string expand(const char* pattern, int number) {
    return QString::fromUtf8(pattern)
        .replace("%d", QString::number(number))
        .replace("%a", QStringLiteral("10.77.1.%1").arg(49 + number))
        .toStdString();
}

class SimulatorScan : public PeerTest, public testing::WithParamInterface<SimCase> {};

TEST_P(SimulatorScan, ListsEachDeviceOnce) {
    const SimCase& s = GetParam();
    const SimulatedDevices& c = s.devices;
    lab->addDevice("sim", "10.77.1.50/24");
    addAddresses(*lab, "sim", "10.77.1.", 51, 52);
    std::vector<std::string> arguments{"--protocol", std::to_string(c.protocol), "--count", "3", "--addresses",
                                       "10.77.1.50-52", "--name", c.name, "--interval", "1"};
    arguments.insert(arguments.end(), s.options.begin(), s.options.end());
    startSimulator(*lab, "sim", arguments);

    scanner().startScan(ScanChoice::fromIndex(c.protocol));
    const auto allThree = [](const DeviceTable& table) { return table.rowCount() >= 3; };
    ASSERT_TRUE(scanner().waitFor(allThree, 10s)) << scanner().rowsText();
    scanner().settle(300ms);  // a device answering twice would show now

    const DeviceTable& table = scanner().table();
    ASSERT_EQ(table.rowCount(), 3) << scanner().rowsText();
    for (int number = 1; number <= 3; ++number) {
        const QString ip = QStringLiteral("10.77.1.%1").arg(49 + number);
        const DeviceRow* row = findRow(table, ip, QString::fromStdString(expand(c.hostName, number)));
        ASSERT_TRUE(row) << ip.toStdString() << "\n" << scanner().rowsText();
        EXPECT_EQ(row->macAddress.toStdString(), expand(c.mac, number));
        EXPECT_EQ(row->extraInfo.toStdString(), expand(c.extra, number));
    }
}

std::vector<SimCase> simulatorCases() {
    std::vector<SimCase> cases;
    for (const SimulatedDevices& devices : kSimulatedDevices) cases.push_back({devices.label, devices});
    const auto& of = [](int protocol) { return kSimulatedDevices[protocol]; };
    // Sent to the scanner's address at port 4001 instead of the group.
    cases.push_back({"LiveWireToRequester", of(Protocol::LiveWire), {"--reply-to", "requester"}});
    // Broadcast to the LAN, as olad answers.
    cases.push_back({"ArtNetBroadcastReplies", of(Protocol::ArtNet), {"--reply-to", "group"}});
    cases.push_back({"IPAudioModuleShiftedPaced", of(Protocol::IPAudioModule), {"--layout", "shifted", "--rate", "100"}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryProtocol, SimulatorScan, testing::ValuesIn(simulatorCases()),
                         [](const testing::TestParamInfo<SimCase>& info) { return std::string(info.param.label); });

// Many devices answer one probe at once, each from its own address.
TEST_F(PeerTest, SimulatorBurstFromManyAddressesGivesOneRowPerAddress) {
    lab->addDevice("sim", "10.77.1.10/24");
    addAddresses(*lab, "sim", "10.77.1.", 11, 249);
    startSimulator(*lab, "sim", {"--protocol", "artnet", "--count", "240", "--addresses", "10.77.1.10-249"});

    scanner().startScan(ScanChoice::one(Protocol::ArtNet));
    EXPECT_TRUE(scanner().waitFor([](const DeviceTable& table) { return table.rowCount() == 240; }, 10s))
        << scanner().rowsText();
}

}  // namespace
