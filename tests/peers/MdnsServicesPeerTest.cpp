// NMOS and RAVENNA against avahi-daemon publishing a plant's services with
// their TXT records and subtypes: each scan lists its own, a scan of every
// protocol lists both, and avahi's goodbye on SIGTERM removes the rows.

#include "PeerTest.h"

#include "protocols/Catalogue.h"

namespace {

using namespace peers;

// The two stage boxes share type and port and differ only in subtype: _ravenna is expected as a
// device row, _ravenna_session as a session row. The plain camera has neither subtype and must
// match no row.
const std::vector<MdnsService> kPlant{
    {"Lab Registry", "_nmos-register._tcp", 8235, {"api_ver=v1.2,v1.3", "api_proto=http", "pri=100"}},
    {"Camera 3", "_nmos-node._tcp", 80, {"api_ver=v1.3", "api_proto=https"}},
    {"Stage Box", "_rtsp._tcp", 9090, {}, {"_ravenna._sub._rtsp._tcp"}},
    {"Stage Box 1", "_rtsp._tcp", 9090, {}, {"_ravenna_session._sub._rtsp._tcp"}},
    {"Plain Camera", "_rtsp._tcp", 554},  // RTSP, not RAVENNA
};

const QString kDevice = "10.77.1.50";
// These matchers are built from kDevice during static initialisation, which runs top to bottom
// within a file, so kDevice has to stay above them.
const auto kRegistry = hasRow(kDevice, "Lab Registry", "Registration API v1.2,v1.3 over http, priority 100, port 8235");
const auto kCamera = hasRow(kDevice, "Camera 3", "Node API v1.3 over https, port 80");
const auto kStageBox = hasRow(kDevice, "Stage Box", "device, RTSP port 9090");
const auto kSession = hasRow(kDevice, "Stage Box 1", "session rtsp://10.77.1.50:9090/by-name/Stage%20Box%201");

// Tells only that the wanted rows are present: extra rows do not matter, and an empty list gives
// true. The tests therefore count rows separately.
bool allOf(const DeviceTable& table, std::initializer_list<std::function<bool(const DeviceTable&)>> rows) {
    for (const auto& row : rows)
        if (!row(table)) return false;
    return true;
}

int rowsOf(const DeviceTable& table, int protocol) {
    int count = 0;
    for (int i = 0; i < table.rowCount(); ++i) count += table.rowAt(i).protocol == protocol;
    return count;
}

TEST_F(PeerTest, AvahiNmosAndRavennaServicesAreListedEachByItsOwnScan) {
    lab->addDevice("plant", kDevice.toStdString() + "/24");
    startAvahi(*lab, "plant", "plant-rack", kPlant);

    const ScanChoice nmos = ScanChoice::one(Protocol::NMOS);
    scanner().startScan(nmos);
    EXPECT_TRUE(scanner().waitFor([](const DeviceTable& t) { return allOf(t, {kRegistry, kCamera}); }, 15s, nmos, 2s))
        << scanner().rowsText();
    // The wait ends as soon as both rows are there, so late wrong ones get time to arrive before
    // the exact count: 2 of the 5 published services.
    scanner().settle(500ms);
    EXPECT_EQ(scanner().table().rowCount(), 2) << scanner().rowsText();

    const ScanChoice ravenna = ScanChoice::one(Protocol::RAVENNA);
    scanner().startScan(ravenna);
    EXPECT_TRUE(scanner().waitFor([](const DeviceTable& t) { return allOf(t, {kStageBox, kSession}); }, 15s, ravenna, 2s))
        << scanner().rowsText();
    scanner().settle(500ms);
    // A count of 2 also shows that no NMOS row of the first scan is left in the table.
    EXPECT_EQ(scanner().table().rowCount(), 2) << "the plain RTSP camera is not listed\n" << scanner().rowsText();
}

// avahi's announcements and goodbye carry every service of the host in one
// message: under "All protocols" both protocols read it.
TEST_F(PeerTest, AvahiNmosAndRavennaServicesAmongAllProtocolsLeaveOnTheirGoodbye) {
    lab->addDevice("plant", kDevice.toStdString() + "/24");
    lab::Process& avahi = startAvahi(*lab, "plant", "plant-rack", kPlant);

    scanner().startScan(ScanChoice::all());
    // This has to be an ASSERT: if the rows had never appeared, the check for zero rows after the
    // goodbye would pass on an empty table.
    ASSERT_TRUE(scanner().waitFor(
        [](const DeviceTable& t) { return allOf(t, {kRegistry, kCamera, kStageBox, kSession}); }, 15s,
        ScanChoice::all(), 2s))
        << scanner().rowsText();
    EXPECT_EQ(rowsOf(scanner().table(), Protocol::NMOS), 2) << scanner().rowsText();
    EXPECT_EQ(rowsOf(scanner().table(), Protocol::RAVENNA), 2) << scanner().rowsText();

    avahi.terminate(3000ms);
    // Neither count can be negative, so a sum of 0 means both protocols have dropped their rows.
    EXPECT_TRUE(scanner().waitFor(
        [](const DeviceTable& t) { return rowsOf(t, Protocol::NMOS) + rowsOf(t, Protocol::RAVENNA) == 0; }, 10s))
        << scanner().rowsText();
}

}  // namespace
