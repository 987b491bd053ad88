/*
 * Checks the way from an inventory file to a report: readInventory parses JSON or CSV into
 * expected devices, protocolToScan settles which protocol to look for, checkInventory matches the
 * expected devices with those found, and formatInventoryCheck writes the outcome. The stages are
 * tested apart on hand-made input, and two tests feed formatted output back into the reader.
 * Reading and choosing a protocol give either a result or an InventoryError with a line and a
 * message, so the tests look at which one a variant holds before they use it.
 */
#include "protocols/Catalogue.h"
#include "tools/cli/Inventory.h"
#include "tools/cli/InventoryReport.h"
#include "tools/cli/OutputFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

// Found by argument-dependent lookup, so beside DeviceRow.
static std::ostream& operator<<(std::ostream& out, const DeviceRow& row) {
    return out << '{' << row.ip.toStdString() << " | " << row.hostName.toStdString() << " | "
               << row.macAddress.toStdString() << " | " << row.extraInfo.toStdString() << '}';
}

// Compares all four texts exactly, so a reader that trims, changes case or alters a line break
// fails the tests that compare whole rows.
static bool operator==(const DeviceRow& a, const DeviceRow& b) {
    return a.ip == b.ip && a.hostName == b.hostName && a.macAddress == b.macAddress && a.extraInfo == b.extraInfo;
}

namespace {

// Rows whose texts break naive readers: separators, quotes, line breaks of
// both kinds, control characters, non-ASCII text.
const std::vector<DeviceRow> kHostileRows{
    {"10.77.1.10", "Stage \"A\", left\x01\x1b[31m\tend", "00-11-22-33-44-55", "line1\r\nline2\n\x7f\\back,\"q\"\r\n"},
    {"10.77.1.100", "", "", ",\r\r\n\"\""},
    {"10.77.1.9", QString::fromUtf8("B\xC3\xBChne \xE2\x80\xAE links"), "02-00-00-00-00-09", "rev 2"},
};

// For content that must parse. An error is recorded as a test failure with its line and message,
// and an empty inventory is returned, so the caller runs on where std::get would have thrown.
Inventory read(const QByteArray& content) {
    auto result = readInventory(content);
    if (auto* error = std::get_if<InventoryError>(&result)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->message.toStdString();
        return {};
    }
    return std::get<Inventory>(result);
}

// Drops protocol, line and site, which the tests compare apart from the texts.
std::vector<DeviceRow> rowsOf(const Inventory& inventory) {
    std::vector<DeviceRow> rows;
    for (const ExpectedDevice& device : inventory.devices) rows.push_back(device.row);
    return rows;
}

// The two formats differ in what they can tell. JSON names the protocol once for the whole file,
// and each device takes it over. CSV from formatCsv has no protocol, so the inventory's stays
// unset and each device keeps -1, the mark for "not named".
TEST(ReadInventory, ReadsBackTheScannersOwnJsonAndCsv) {
    const Inventory json = read(formatJson(Protocol::Tavelorn, protocolLabel(Protocol::Tavelorn), "0.0.0.0", kHostileRows));
    EXPECT_EQ(rowsOf(json), kHostileRows);
    EXPECT_EQ(json.protocol, ScanChoice::one(Protocol::Tavelorn));
    for (const ExpectedDevice& device : json.devices) EXPECT_EQ(device.protocolIndex, Protocol::Tavelorn);

    const Inventory csv = read(formatCsv(kHostileRows).toUtf8());
    EXPECT_EQ(rowsOf(csv), kHostileRows);
    EXPECT_EQ(csv.protocol, std::nullopt);
    for (const ExpectedDevice& device : csv.devices) EXPECT_EQ(device.protocolIndex, -1);
    // Each record's first line; the first one spans four lines, the second two.
    std::vector<int> lines;
    for (const ExpectedDevice& device : csv.devices) lines.push_back(device.line);
    EXPECT_EQ(lines, (std::vector<int>{2, 6, 8}));
}

TEST(ReadInventory, ReadsWhatAPersonWrites) {
    struct Case {
        const char* name;
        QByteArray content;
        std::vector<DeviceRow> rows;
        std::vector<int> protocols;
        std::vector<int> lines;
    };
    const std::vector<Case> cases{
        {"csv with LF line ends, a byte order mark and blank lines",
         "\xEF\xBB\xBFIP,Host name,MAC Address,Extra Info\n\n10.0.0.1,amp,02-00-00-00-00-01,x\n\n10.0.0.2,desk,,\n",
         {{"10.0.0.1", "amp", "02-00-00-00-00-01", "x"}, {"10.0.0.2", "desk", "", ""}},
         {-1, -1},
         {3, 5}},
        {"csv columns in another order, a Protocol column, unknown columns, no Extra Info",
         "Status,MAC Address,Protocol,IP,Host name\r\npresent,m1,art-net dmx,10.0.0.1,node\r\nnew,,5,10.0.0.2,stream\r\n",
         {{"10.0.0.1", "node", "m1", ""}, {"10.0.0.2", "stream", "", ""}},
         {Protocol::ArtNet, Protocol::SAP},
         {2, 3}},
        {"csv with a header alone", "IP,Host name,MAC Address,Extra Info\r\n", {}, {}, {}},
        {"json with a device protocol of its own, a label alone, members left out and added",
         R"({"protocol": {"index": 8, "label": "All protocols"},
  "devices": [
    {"protocol": {"index": 2, "label": "NDI"}, "ip": "10.0.0.5", "hostName": "Camera 1",
     "macAddress": "", "lastSeen": "2026-12-16T07:00:00Z", "interface": "10.0.0.1"},
    {"protocol": {"label": "dante device"}, "ip": "10.0.0.6", "hostName": "Box", "macAddress": "m",
     "extraInfo": "e", "status": "missing"}
  ]})",
         {{"10.0.0.5", "Camera 1", "", ""}, {"10.0.0.6", "Box", "m", "e"}},
         {Protocol::NDI, Protocol::DanteDevice},
         {3, 5}},
        {"json without devices", R"({"protocol": {"index": 6}, "devices": []})", {}, {}, {}},
        {"json without a protocol", "\n\n{\"devices\": [{\"ip\": \"10.0.0.1\", \"hostName\": \"\", \"macAddress\": \"\"}]}",
         {{"10.0.0.1", "", "", ""}},
         {-1},
         {3}},
    };
    // The trace adds the case's name to failures inside the loop, which otherwise all point to the
    // same few lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Inventory inventory = read(c.content);
        EXPECT_EQ(rowsOf(inventory), c.rows);
        std::vector<int> protocols, lines;
        for (const ExpectedDevice& device : inventory.devices) {
            protocols.push_back(device.protocolIndex);
            lines.push_back(device.line);
        }
        EXPECT_EQ(protocols, c.protocols);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(ReadInventory, NamesTheLineAndWhatIsWrong) {
    struct Case {
        const char* name;
        QByteArray content;
        int line;
        const char* message;
    };
    const QByteArray header = "IP,Host name,MAC Address,Extra Info\r\n";
    const std::vector<Case> cases{
        {"empty file", "", 1, "the file is empty"},
        {"blanks only", " \r\n\n\t", 1, "the file is empty"},
        {"byte order mark only", "\xEF\xBB\xBF", 1, "the file is empty"},
        {"json cut short", "{\"devices\": [\n  {\"ip\": \"10.0.0.1\",\n", 3, "not valid JSON: "},
        {"json with a stray comma", "{\"devices\": [\n  {\"ip\": \"10.0.0.1\"},\n]}", 3, "not valid JSON: "},
        {"json text after the object", "{\"devices\": []}\n}", 2, "not valid JSON: "},
        {"json without devices", "{\n\"protocol\": {\"index\": 1}\n}", 1, "no \"devices\" array"},
        {"json devices not an array", "{\n\"devices\": {}\n}", 2, "no \"devices\" array"},
        {"json protocol not an object", "{\n\n\"protocol\": 6, \"devices\": []}", 3, "\"protocol\" is not an object"},
        {"json device not an object", "{\"devices\": [\n{\"ip\": \"a\", \"hostName\": \"\", \"macAddress\": \"\"},\n\"10.0.0.2\"]}", 3,
         "device 2 is not an object"},
        {"json device without ip", "{\"devices\": [\n\n  {\"hostName\": \"x\", \"macAddress\": \"\"}]}", 3,
         "device 1 has no \"ip\""},
        {"json device without MAC", "{\"devices\": [{\"ip\": \"1\", \"hostName\": \"x\"}]}", 1,
         "device 1 has no \"macAddress\""},
        {"json member of the wrong type", "{\"devices\": [{\"ip\": \"10.0.0.1\",\n \"hostName\": 7, \"macAddress\": \"\"}]}", 2,
         "device 1: \"hostName\" is not a text"},
        {"json empty ip", "{\"devices\": [{\"hostName\": \"\", \"macAddress\": \"\",\n\"ip\": \"\"}]}", 2,
         "device 1: the IP is empty"},
        {"json unknown device protocol",
         "{\"devices\": [{\"ip\": \"1\", \"hostName\": \"\", \"macAddress\": \"\",\n\"protocol\": {\"index\": 9}}]}", 2,
         "device 1: unknown protocol"},
        {"json text that is not an object", "[1, 2]", 1, "the JSON is not an object"},
        {"csv header without MAC Address", "IP,Host name,Extra Info\r\n1,2,3\r\n", 1,
         "the header has no column \"MAC Address\""},
        {"csv header of another program", "\n\nname;address\r\n", 3, "the header has no column \"IP\""},
        {"csv column twice", "IP,Host name,MAC Address,IP\r\n", 1, "the column \"IP\" appears twice"},
        {"csv record too short", header + "10.0.0.1,a,b,c\r\n10.0.0.2,a,b\r\n", 3, "3 fields where the header has 4"},
        {"csv record too long", header + "10.0.0.1,a,b,c,d\r\n", 2, "5 fields where the header has 4"},
        {"csv quote never closed", header + "10.0.0.1,a,b,c\r\n10.0.0.2,\"a\r\nb,c,d\r\n", 3, "a quoted field is not closed"},
        {"csv quote inside a field", header + "10.0.0.1,a\"b,c,d\r\n", 2, "a quote inside an unquoted field"},
        {"csv text after a quote", header + "10.0.0.1,\"a\"b,c,d\r\n", 2, "text after a closing quote"},
        {"csv lone carriage return", header + "10.0.0.1,a\rb,c,d\r\n", 2, "a carriage return outside quotes"},
        {"csv empty ip", header + "\r\n,a,b,c\r\n", 3, "the IP is empty"},
        {"csv unknown protocol", "IP,Host name,MAC Address,Protocol\r\n1,2,3,Dante\r\n", 2, "unknown protocol \"Dante\""},
        {"csv not UTF-8", header + "10.0.0.1,a,b,c\r\n10.0.0.2,\xff\xfe,b,c\r\n", 3, "not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readInventory(c.content);
        const InventoryError* error = std::get_if<InventoryError>(&result);
        // Stops the test here when the content was accepted, because the lines below read through
        // the pointer.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->line, c.line) << error->message.toStdString();
        EXPECT_TRUE(error->message.startsWith(QString::fromUtf8(c.message))) << error->message.toStdString();
    }
}

TEST(ProtocolToScan, TakesTheCommandLinesTheFilesOrTheFirstDevicesProtocol) {
    const auto device = [](int protocol, int line) { return ExpectedDevice{protocol, {"10.0.0.1", "", "", ""}, line}; };
    struct Case {
        const char* name;
        Inventory inventory;
        std::optional<int> chosen;
        // Both alternatives are int, so they can be told apart only by index: the cases build them
        // with std::in_place_index and the loop reads them with std::get<0> and std::get<1>.
        std::variant<int, int> expected;  // index 0: the protocol; index 1: the line of the error
    };
    const std::vector<Case> cases{
        {"nothing named", {std::nullopt, {device(-1, 2)}}, std::nullopt, std::variant<int, int>(std::in_place_index<1>, 1)},
        {"nothing named, no device", {std::nullopt, {}}, std::nullopt, std::variant<int, int>(std::in_place_index<1>, 1)},
        {"the command line", {std::nullopt, {device(-1, 2)}}, 6, std::variant<int, int>(std::in_place_index<0>, 6)},
        {"the file", {ScanChoice::one(5), {}}, std::nullopt, std::variant<int, int>(std::in_place_index<0>, 5)},
        {"the first device", {std::nullopt, {device(-1, 2), device(7, 3), device(7, 4)}}, std::nullopt,
         std::variant<int, int>(std::in_place_index<0>, 7)},
        {"the command line agrees", {ScanChoice::one(6), {device(6, 2)}}, 6, std::variant<int, int>(std::in_place_index<0>, 6)},
        {"the command line disagrees", {std::nullopt, {device(-1, 2), device(6, 3)}}, 1,
         std::variant<int, int>(std::in_place_index<1>, 3)},
        {"two protocols in the file", {std::nullopt, {device(2, 2), device(3, 5)}}, std::nullopt,
         std::variant<int, int>(std::in_place_index<1>, 5)},
    };
    // Takes a copy of each case, because protocolToScan writes into the inventory it is given and
    // the cases are const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = protocolToScan(c.inventory, c.chosen ? std::optional(ScanChoice::one(*c.chosen)) : std::nullopt);
        if (c.expected.index() == 0) {
            ASSERT_TRUE(std::holds_alternative<ScanChoice>(result)) << std::get<InventoryError>(result).message.toStdString();
            EXPECT_EQ(std::get<ScanChoice>(result), ScanChoice::one(std::get<0>(c.expected)));
            // On success the devices that named no protocol have been given the chosen one: the -1
            // in "the command line" becomes 6. Since checkInventory matches protocols too, a
            // device left at -1 would match nothing found.
            for (const ExpectedDevice& d : c.inventory.devices) EXPECT_EQ(d.protocolIndex, std::get<0>(c.expected));
        } else {
            ASSERT_TRUE(std::holds_alternative<InventoryError>(result));
            const InventoryError& error = std::get<InventoryError>(result);
            EXPECT_EQ(error.line, std::get<1>(c.expected));
            EXPECT_TRUE(error.message.startsWith(QStringLiteral("a device of ")) ||
                        error.message == QStringLiteral("the inventory names no protocol: give --protocol"))
                << error.message.toStdString();
        }
    }
}

struct Checked {
    std::string status, ip, hostName;
    bool operator==(const Checked&) const = default;
};
// Lets a failed comparison print readable devices in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const Checked& c) { return out << c.status << ' ' << c.ip << ' ' << c.hostName; }

// Keeps the order of the check's devices, so comparing summaries tests the sorting as well as the
// matching.
std::vector<Checked> summary(const InventoryCheck& check) {
    std::vector<Checked> out;
    for (const CheckedDevice& d : check.devices)
        out.push_back({presenceText(d.presence).toStdString(), d.device.row.ip.toStdString(), d.device.row.hostName.toStdString()});
    return out;
}

TEST(CheckInventory, MatchesByMacWhereBothHaveOneElseByIpAndHostName) {
    // Expected and found devices always differ in extra info, "old firmware" against "new
    // firmware", so every "present" below also shows that this text plays no part in the match.
    const auto expected = [](int protocol, const char* ip, const char* host, const char* mac) {
        return ExpectedDevice{protocol, {ip, host, mac, "old firmware"}, 0};
    };
    const auto found = [](int protocol, const char* ip, const char* host, const char* mac) {
        return ListedDevice{protocol, {ip, host, mac, "new firmware"}};
    };
    struct Case {
        const char* name;
        std::vector<ExpectedDevice> expected;
        std::vector<ListedDevice> found;
        std::vector<Checked> result;
    };
    // MAC addresses are compared without regard to case or separators, so 02-4C-56 equals
    // 02:4c:56; host names are compared exactly. Two different MAC addresses rule out a match even
    // at the same IP and name. MAC matches go before all others: in "a MAC match is not taken",
    // the first expected device fits by IP and name, but the second has the found one's MAC
    // address m1 and gets it, so the first is missing. Each found device is used once. At the same
    // IP, found devices are listed before missing ones.
    const std::vector<Case> cases{
        {"all present, in the table's order",
         {expected(1, "10.0.0.9", "b", "m9"), expected(1, "10.0.0.10", "a", "m10")},
         {found(1, "10.0.0.10", "a", "m10"), found(1, "10.0.0.9", "b", "m9")},
         {{"present", "10.0.0.10", "a"}, {"present", "10.0.0.9", "b"}}},
        {"one missing, one new",
         {expected(1, "10.0.0.1", "a", "m1"), expected(1, "10.0.0.2", "b", "m2")},
         {found(1, "10.0.0.1", "a", "m1"), found(1, "10.0.0.3", "c", "m3")},
         {{"present", "10.0.0.1", "a"}, {"missing", "10.0.0.2", "b"}, {"new", "10.0.0.3", "c"}}},
        {"a MAC address follows the device to a new address and name",
         {expected(0, "10.0.0.1", "amp", "02-4C-56-00-00-01")},
         {found(0, "10.0.0.77", "amp renamed", "02:4c:56:00:00:01")},
         {{"present", "10.0.0.77", "amp renamed"}}},
        {"another MAC address at the same address and name is another device",
         {expected(0, "10.0.0.1", "amp", "02-4c-56-00-00-01")},
         {found(0, "10.0.0.1", "amp", "02-4c-56-00-00-02")},
         {{"new", "10.0.0.1", "amp"}, {"missing", "10.0.0.1", "amp"}}},
        {"without a MAC address on one side, IP and host name decide",
         {expected(2, "10.0.0.5", "Camera 1", ""), expected(2, "10.0.0.5", "Camera 2", ""), expected(1, "10.0.0.6", "x", "m")},
         {found(2, "10.0.0.5", "Camera 2", ""), found(1, "10.0.0.6", "x", ""), found(2, "10.0.0.5", "Camera 3", "")},
         {{"present", "10.0.0.5", "Camera 2"}, {"new", "10.0.0.5", "Camera 3"}, {"missing", "10.0.0.5", "Camera 1"},
          {"present", "10.0.0.6", "x"}}},
        {"host names differ in case",
         {expected(2, "10.0.0.5", "camera 1", "")},
         {found(2, "10.0.0.5", "Camera 1", "")},
         {{"new", "10.0.0.5", "Camera 1"}, {"missing", "10.0.0.5", "camera 1"}}},
        {"the protocol is part of the match",
         {expected(6, "10.0.0.1", "node", "")},
         {found(1, "10.0.0.1", "node", "")},
         {{"new", "10.0.0.1", "node"}, {"missing", "10.0.0.1", "node"}}},
        {"each found device answers for one expected device",
         {expected(0, "10.0.0.1", "amp", "m"), expected(0, "10.0.0.1", "amp", "m"), expected(5, "10.0.0.2", "s", ""),
          expected(5, "10.0.0.2", "s", "")},
         {found(0, "10.0.0.1", "amp", "m"), found(5, "10.0.0.2", "s", "")},
         {{"present", "10.0.0.1", "amp"}, {"missing", "10.0.0.1", "amp"}, {"present", "10.0.0.2", "s"},
          {"missing", "10.0.0.2", "s"}}},
        {"a MAC match is not taken by another device's address and name",
         {expected(0, "10.0.0.1", "amp", ""), expected(0, "10.0.0.9", "moved", "m1")},
         {found(0, "10.0.0.1", "amp", "m1")},
         {{"present", "10.0.0.1", "amp"}, {"missing", "10.0.0.1", "amp"}}},
        {"nothing expected, nothing found", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InventoryCheck check = checkInventory(c.expected, c.found);
        EXPECT_EQ(summary(check), c.result);
        int present = 0, missing = 0, added = 0;
        // The conditional picks one of the three counters as an lvalue and adds to it; a status
        // other than present or missing counts as added. The totals in the check are thus held
        // against the same expected list as its devices.
        for (const Checked& r : c.result) (r.status == "present" ? present : r.status == "missing" ? missing : added) += 1;
        EXPECT_EQ(check.present, present);
        EXPECT_EQ(check.missing, missing);
        EXPECT_EQ(check.added, added);
    }
}

// Every site's devices: an inventory device that names a site is matched at
// that site alone; one that names none, at any.
TEST(CheckInventory, ADeviceThatNamesASiteIsMatchedThereAlone) {
    // The desk was found with the right IP and host name but at north, not south, so it gives two
    // entries, one new and one missing. The device with an empty site is matched at west.
    const std::vector<ExpectedDevice> expected{{1, {"10.0.0.1", "amp", "m1", ""}, 2, "north"},
                                               {1, {"10.0.0.2", "desk", "", ""}, 3, "south"},
                                               {1, {"10.0.0.3", "any", "m3", ""}, 4, ""}};
    const std::vector<ListedDevice> found{{1, {"10.0.0.1", "amp", "m1", ""}, "north"},
                                          {1, {"10.0.0.2", "desk", "", ""}, "north"},
                                          {1, {"10.0.0.3", "any", "m3", ""}, "west"}};
    const InventoryCheck check = checkInventory(expected, found);
    EXPECT_EQ(summary(check), (std::vector<Checked>{{"present", "10.0.0.1", "amp"}, {"new", "10.0.0.2", "desk"},
                                                    {"missing", "10.0.0.2", "desk"}, {"present", "10.0.0.3", "any"}}));
    EXPECT_EQ(check.devices[2].device.site, QStringLiteral("south")) << "a missing device shows where it was expected";
}

// The site is optional in both formats: left out, it is empty, which checkInventory takes as "any
// site". When given in JSON it must be a text, so the number 7 is refused and not converted.
TEST(ReadInventory, ADeviceMayNameItsSite) {
    const auto json = readInventory(R"({"devices": [{"ip": "10.0.0.1", "hostName": "a", "macAddress": "", "site": "north"},
        {"ip": "10.0.0.2", "hostName": "b", "macAddress": ""}]})");
    ASSERT_TRUE(std::holds_alternative<Inventory>(json));
    EXPECT_EQ(std::get<Inventory>(json).devices[0].site, QStringLiteral("north"));
    EXPECT_TRUE(std::get<Inventory>(json).devices[1].site.isEmpty());
    const auto csv = readInventory("IP,Host name,MAC Address,Site\r\n10.0.0.1,a,,south\r\n");
    ASSERT_TRUE(std::holds_alternative<Inventory>(csv));
    EXPECT_EQ(std::get<Inventory>(csv).devices[0].site, QStringLiteral("south"));
    const auto wrong = readInventory(R"({"devices": [{"ip": "10.0.0.1", "hostName": "a", "macAddress": "", "site": 7}]})");
    ASSERT_TRUE(std::holds_alternative<InventoryError>(wrong));
    EXPECT_TRUE(std::get<InventoryError>(wrong).message.contains(QStringLiteral("\"site\" is not a text")));
}

TEST(CheckInventory, PresentDevicesShowWhatWasFound) {
    // Both sides share the MAC address and differ only in firmware text. The result must carry the
    // found row, 02.00, so that the report shows the device as it is now.
    const InventoryCheck check =
        checkInventory({{1, {"10.0.0.1", "amp", "m", "Firm:01.00"}, 2}}, {{1, {"10.0.0.1", "amp", "m", "Firm:02.00"}}});
    ASSERT_EQ(check.devices.size(), 1u);
    EXPECT_EQ(check.devices[0].device.row.extraInfo, QStringLiteral("Firm:02.00"));
}

// One device of each status, in report order, shared by the format tests. The texts hold a comma
// and a line break, which the table and CSV must treat differently. The totals stand beside the
// list and have to agree with it when a device is added here.
const InventoryCheck kCheck{
    {{Presence::Present, {1, {"10.0.0.1", "amp, left", "m1", "x"}}},
     {Presence::Missing, {1, {"10.0.0.2", "desk\n2", "m2", ""}}},
     {Presence::New, {1, {"10.0.0.3", "new", "", "y"}}}},
    1, 1, 1};

// Columns are as wide as their longest text plus two spaces. The line break in "desk\n2" is
// written as a backslash and an n, so each device stays on one line. An empty cell in the middle
// is padded to keep the columns aligned, as for the new device's MAC address, but nothing is
// padded at a line's end: the missing device's line stops after m2.
TEST(FormatInventoryCheck, TableHasAStatusColumnAndASummary) {
    EXPECT_EQ(QString::fromUtf8(formatInventoryCheck(OutputFormat::Table, ScanChoice::one(1), "0.0.0.0", kCheck)),
              QStringLiteral("Status   IP        Host name  MAC Address  Extra Info\n"
                             "present  10.0.0.1  amp, left  m1           x\n"
                             "missing  10.0.0.2  desk\\n2    m2\n"
                             "new      10.0.0.3  new                     y\n"
                             "\n"
                             "1 present, 1 missing, 1 new\n"));
}

// A report can serve as the next inventory. The reader passes over the added status and summary,
// so the devices come back whatever their status was, the missing one included.
TEST(FormatInventoryCheck, CsvAndJsonReadBackAsAnInventory) {
    const QByteArray csv = formatInventoryCheck(OutputFormat::Csv, ScanChoice::one(1), "0.0.0.0", kCheck);
    EXPECT_TRUE(csv.startsWith("Status,IP,Host name,MAC Address,Extra Info\r\npresent,10.0.0.1,\"amp, left\",m1,x\r\n"))
        << csv.toStdString();
    const QByteArray json = formatInventoryCheck(OutputFormat::Json, ScanChoice::one(1), "10.0.0.254", kCheck);
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(root["protocol"].toObject(), (QJsonObject{{"index", 1}, {"label", "Tavelorn"}}));
    EXPECT_EQ(root["interface"].toString(), QStringLiteral("10.0.0.254"));
    EXPECT_EQ(root["summary"].toObject(), (QJsonObject{{"present", 1}, {"missing", 1}, {"new", 1}}));
    const QJsonArray devices = root["devices"].toArray();
    ASSERT_EQ(devices.size(), 3);
    // Compares the whole object, so a member added to the JSON devices fails here until it is
    // listed. The host name has its real line break again, unlike in the table, and an empty extra
    // info is written out, not left out.
    EXPECT_EQ(devices[1].toObject(), (QJsonObject{{"protocol", QJsonObject{{"index", 1}, {"label", "Tavelorn"}}},
                                                  {"ip", "10.0.0.2"},
                                                  {"hostName", "desk\n2"},
                                                  {"macAddress", "m2"},
                                                  {"extraInfo", ""},
                                                  {"status", "missing"}}));
    for (const QByteArray& content : {csv, json}) {
        std::vector<DeviceRow> rows;
        for (const CheckedDevice& d : kCheck.devices) rows.push_back(d.device.row);
        EXPECT_EQ(rowsOf(read(content)), rows);
    }
}

}  // namespace
