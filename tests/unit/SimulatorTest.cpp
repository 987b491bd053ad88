// The device simulator's payloads and description: every reply it sends must
// decode to the row a real device of its kind gives, and it must answer
// exactly the probes the scanner sends. The replies' own layouts are tested
// beside their decoders.

#include "protocols/Decoders.h"
#include "protocols/Encoders.h"
#include "table/DeviceTable.h"
#include "table/TableWriters.h"
#include "protocols/Catalogue.h"
#include "tests/support/Bytes.h"
#include "tools/sim/SimConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The address as a number with the first octet highest: 0x0a4d0107.
constexpr std::uint32_t k10_77_1_7 = (10u << 24) | (77u << 16) | (1u << 8) | 7u;

// Takes the group from the simulator's own argument parser, so that what a case leaves out has the
// value a user would get. The protocol must be one the parser accepts; a null name keeps the
// default template.
sim::DeviceGroup groupOf(int protocol, const char* name = nullptr) {
    const auto parsed = sim::parseArguments({"--protocol", QString::number(protocol)});
    sim::DeviceGroup group = parsed.config->groups.at(0);
    if (name) group.name = QString::fromUtf8(name);
    return group;
}

// What `payload` asks a device of `protocol`, if it asks it anything.
std::optional<QByteArray> questionTo(int protocol, const QByteArray& payload) {
    const DeviceRecord& device = sim::deviceRecord(protocol);
    QByteArray question;
    // nullopt means the device stays silent, because it listens to nothing or not to this payload.
    // An empty question is different: the device heard the payload.
    if (!device.hears || !device.hears(protocolRecord(protocol), payload, question)) return std::nullopt;
    return question;
}

// The datagram the scanner's receiver gets from device 7 at 10.77.1.7: its
// answer to the scan's probe, or its announcement.
Datagram sentByDevice7(const sim::DeviceGroup& group) {
    const DeviceRecord& device = sim::deviceRecord(group.protocol);
    const QByteArray probe = buildProbe(group.protocol).toQByteArray();
    // A device without hears announces itself unasked; it gets an empty question, which passes the
    // check below and goes on to reply.
    const std::optional<QByteArray> question = device.hears ? questionTo(group.protocol, probe) : QByteArray();
    EXPECT_TRUE(question) << "the device does not hear the scan's probe";
    const QByteArray bytes = device.reply(sim::deviceFacts(group, 7, k10_77_1_7), question.value_or(QByteArray()));
    return datagramFrom(bytes, QStringLiteral("10.77.1.7"), 5353);
}

// The table's row of what device 7 sends, taken in where a scan takes it in.
std::vector<DeviceRow> rowsFromDevice7(const sim::DeviceGroup& group) {
    DeviceTable table;
    // A fixed address keeps the result independent of the machine that runs the test, and it
    // differs from the device's 10.77.1.7.
    table.setLocalAddressQuery([] { return QStringLiteral("10.77.1.1"); });
    const Datagram datagram = sentByDevice7(group);
    // Multicast protocols' replies reach the multicast receiver, the others the endpoint.
    const ProtocolRecord& record = protocolRecord(group.protocol);
    RowChanges buffer;
    // The multicast flag says which receiver the datagram counts as having come in by. The changes
    // go through the callback into the table, so what is returned is what the table makes of them,
    // not the changes themselves.
    decodeDatagram(record, record.isMulticast(), datagram, {record}, buffer,
                   [&](RowChange&& change) { table.apply(std::move(change)); });
    std::vector<DeviceRow> rows;
    for (int i = 0; i < table.rowCount(); ++i) rows.push_back(table.rowAt(i));
    return rows;
}

struct RoundTripCase {
    const char* name;
    int protocol;
    const char* nameTemplate;  // nullptr keeps the default
    ModuleLayout layout;
    DeviceRow row;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }
// Serves both parameterised suites below, as both parameter types have a name member. GoogleTest
// wants these names unique within a suite and without spaces.
const auto caseName = [](const auto& info) { return std::string(info.param.name); };

class SimulatorRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SimulatorRoundTrip, DecodesToTheExpectedRow) {
    const RoundTripCase& c = GetParam();
    sim::DeviceGroup group = groupOf(c.protocol, c.nameTemplate);
    group.layout = c.layout;
    const std::vector<DeviceRow> rows = rowsFromDevice7(group);
    ASSERT_EQ(rows.size(), 1u);
    const DeviceRow& row = rows[0];
    // Compared field by field, so a failure says which one differs; the row's other fields stay
    // out of the test.
    EXPECT_EQ(row.ip, c.row.ip);
    EXPECT_EQ(row.hostName, c.row.hostName);
    EXPECT_EQ(row.macAddress, c.row.macAddress);
    EXPECT_EQ(row.extraInfo, c.row.extraInfo);
}

INSTANTIATE_TEST_SUITE_P(
    EveryProtocol, SimulatorRoundTrip,
    testing::Values(
        RoundTripCase{"IPAudioModulePlain", Protocol::IPAudioModule, "Mod %d", ModuleLayout::Plain,
                      {"10.77.1.7", "Mod 7", "02-4c-56-00-00-07", "Firm:01.02"}},
        RoundTripCase{"IPAudioModuleShifted", Protocol::IPAudioModule, "Mod %d", ModuleLayout::Shifted,
                      {"10.77.1.7", "Mod 7", "02-4c-56-00-00-07", "Firm:01.02"}},
        RoundTripCase{"Tavelorn", Protocol::Tavelorn, "Node %d", {},
                      {"10.77.1.7", "Node 7", "02-4c-56-01-00-07", "Simulated device 7 at 10.77.1.7"}},
        RoundTripCase{"NDI", Protocol::NDI, "PC-%d (Camera 1)", {}, {"10.77.1.7", "Camera 1", "", "PC-7 "}},
        RoundTripCase{"DanteController", Protocol::DanteController, nullptr, {},
                      {"10.77.1.7", "Sim Dante Controller 7", "", "default._dante-ddm-c._tcp.local"}},
        RoundTripCase{"DanteDevice", Protocol::DanteDevice, nullptr, {},
                      {"10.77.1.7", "Sim Dante Device 7", "", "default._dante-ddm-d._udp.local"}},
        RoundTripCase{"SAP", Protocol::SAP, "Stream %d", {},
                      {"10.77.1.7", "Stream 7", "", "m=audio 5004 RTP/AVP 96 a=rtpmap:96 L24/48000/2 ptime:1  "}},
        RoundTripCase{"ArtNet", Protocol::ArtNet, "Node %d at %a", {},
                      {"10.77.1.7", "Node 7 at 10.77.1", "", "Firm: 258, OEM: 32752"}},
        RoundTripCase{"LiveWire", Protocol::LiveWire, "Studio %d", {}, {"10.77.1.7", "Studio 7", "", " 8ch v2.1"}},
        RoundTripCase{"SACN", Protocol::SACN, nullptr, {},
                      {"10.77.1.7", "Sim Console 7", "", "universes 1-4; CID 5f1c2b6e-0d4a-4c3e-9b1a-0a4d01070007"}},
        RoundTripCase{"PTP", Protocol::PTP, nullptr, {},
                      {"10.77.1.7", "Grandmaster", "02-4c-56-0a-00-07",
                       "domain 0, grandmaster 02-4c-56-ff-fe-0a-00-07, priority1 128, class 248, accuracy 0xfe, "
                       "variance 0xffff, priority2 128, steps 0, time source 0xa0"}}),
    caseName);

// The simulated NMOS registry offers two APIs and the RAVENNA device itself
// and a session, each pair in one answer: a row each.
TEST(SimulatorRoundTrips, MdnsServicesGiveARowPerInstanceOfTheAnswer) {
    // Flattens the rows to sorted texts, so the order in which the instances of an answer become
    // rows does not matter.
    const auto texts = [](const std::vector<DeviceRow>& rows) {
        std::vector<std::string> out;
        for (const DeviceRow& r : rows) out.push_back((r.ip + u'|' + r.hostName + u'|' + r.macAddress + u'|' + r.extraInfo).toStdString());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(texts(rowsFromDevice7(groupOf(Protocol::NMOS, "Registry %d"))),
              (std::vector<std::string>{"10.77.1.7|Registry 7||Query API v1.2,v1.3 over http, priority 100, port 8236",
                                        "10.77.1.7|Registry 7||Registration API v1.2,v1.3 over http, priority 100, port 8235"}));
    // The expected texts must stand in sorted order: "Stage Box 7 Session 1" comes before "Stage
    // Box 7|" because a space sorts below a bar. The session's name keeps its spaces in the host
    // name but has %20 in the RTSP path.
    EXPECT_EQ(texts(rowsFromDevice7(groupOf(Protocol::RAVENNA, "Stage Box %d"))),
              (std::vector<std::string>{"10.77.1.7|Stage Box 7 Session 1||session rtsp://10.77.1.7:9090/by-name/Stage%20Box%207%20Session%201",
                                        "10.77.1.7|Stage Box 7||device, RTSP port 9090"}));
}

// A name given as UTF-8 goes out as its UTF-8 bytes and is listed, and
// exported, as it was given, in every protocol.
TEST(SimulatorTexts, Utf8NamesArriveAsTheyWereGiven) {
    const QString shown = QString::fromUtf8("Régie Süd 7");
    for (const int protocol : kProtocolIndexes) {
        // PTP's host name is the clock's role, not a name a device is given.
        if (protocol == Protocol::PTP) continue;
        SCOPED_TRACE(protocolLabel(protocol).toStdString());
        // NDI shows the source of "MACHINE (Source)".
        const char* name = protocolRecord(protocol).splitsSourceNames ? "PC (Régie Süd %d)" : "Régie Süd %d";
        // NMOS and RAVENNA devices answer with two instances, the first named as the device.
        const std::vector<DeviceRow> rows = rowsFromDevice7(groupOf(protocol, name));
        // Protocols with a changesDecoder give two rows here. The first alone is compared by name,
        // as RAVENNA's second is the session, whose name is longer.
        ASSERT_EQ(rows.size(), protocolRecord(protocol).changesDecoder ? 2u : 1u);
        EXPECT_EQ(rows[0].hostName, shown);
        EXPECT_TRUE(formatCsv(rows).toUtf8().contains(shown.toUtf8()));
        EXPECT_EQ(QJsonDocument::fromJson(formatJson(protocol, protocolLabel(protocol), {}, rows))
                      .object()["devices"][0]["hostName"].toString(), shown);
    }
}

// Every device hears the scan of its own protocol and no other's: the mDNS
// ones the query for their service (and repeat its name as sent, root label
// included), SAP's devices nothing.
TEST(SimulatorProbes, EachProtocolAnswersOnlyItsOwnProbe) {
    for (const int device : kProtocolIndexes) {
        for (const int scan : kProtocolIndexes) {
            const QByteArray probe = buildProbe(scan).toQByteArray();
            const std::optional<QByteArray> question = questionTo(device, probe);
            // An empty probe means the scan asks nothing, so even the device of that protocol must
            // not take it for a question.
            EXPECT_EQ(question.has_value(), scan == device && !probe.isEmpty())
                << "device " << device << " scan " << scan;
            if (question && sim::deviceRecord(device).replyRepeatsQuestion) {
                // Cuts the name out of the query: 12 bytes of header stand before it, 4 of type
                // and class after it. A query for _ndi._tcp.local is 12 + 17 + 4 = 33 bytes, so
                // the 17 from offset 12 are left, closing zero included.
                EXPECT_EQ(*question, probe.mid(12, probe.size() - 16)) << device;
            }
        }
    }
}

// The bytes after the version may differ, here 06 10, and the poll is still heard. Another opcode,
// 00 21 for 00 20, is refused, and so is a packet that ends with its opcode.
TEST(SimulatorProbes, ArtPollWithOtherFlagsIsStillAPoll) {
    EXPECT_TRUE(questionTo(Protocol::ArtNet, hexBytes("41 72 74 2d 4e 65 74 00  00 20  00 0e  06 10")));
    EXPECT_FALSE(questionTo(Protocol::ArtNet, hexBytes("41 72 74 2d 4e 65 74 00  00 21  00 0e  00 00")));
    EXPECT_FALSE(questionTo(Protocol::ArtNet, hexBytes("41 72 74 2d 4e 65 74 00  00 20")));
}

// The hex is a DNS message, with spaces allowed. A protocol of -1 equals none of the indexes the
// test runs through, so every device must then stay silent.
struct QueryCase {
    const char* name;
    const char* hex;
    int protocol;  // -1: no question the simulator answers
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

class SimulatorQueries : public testing::TestWithParam<QueryCase> {};

// Exactly the protocol named, or none, hears the query.
TEST_P(SimulatorQueries, FindsTheServiceOrNothing) {
    for (const int protocol : kProtocolIndexes)
        EXPECT_EQ(questionTo(protocol, hexBytes(GetParam().hex)).has_value(), protocol == GetParam().protocol) << protocol;
}

// A DNS header is 12 bytes, so the first name is at offset 12. That is why c0 0c points to
// _tcp.local in SecondQuestionCompressed and to itself in PointerLoop. LabelPastTheEnd claims 3f =
// 63 bytes and has 4; BareHeader stops after 10. Names match whatever their case, type 00ff asks
// for any type, and 8001 is the class with mDNS's unicast-response bit. Response is refused for
// its flags, 8400, and AddressQuestion for its type, 0001 instead of 000c.
INSTANTIATE_TEST_SUITE_P(
    Queries, SimulatorQueries,
    testing::Values(
        QueryCase{"TwoLabelDanteName",
                  "0000 0000 0001 0000 0000 0000"
                  "07 64 65 66 61 75 6c 74  0c 5f 64 61 6e 74 65 2d 64 64 6d 2d 63  04 5f 74 63 70  05 6c 6f 63 61 6c 00"
                  "000c 0001",
                  Protocol::DanteController},
        QueryCase{"UpperCaseAndAnyType", "0000 0000 0001 0000 0000 0000  04 5f 4e 44 49 04 5f 54 43 50 05 4c 4f 43 41 4c 00 00ff 8001",
                  Protocol::NDI},
        QueryCase{"SecondQuestionCompressed",
                  "0000 0000 0002 0000 0000 0000"
                  "04 5f 74 63 70 05 6c 6f 63 61 6c 00 000c 0001"  // _tcp.local, not a service
                  "04 5f 6e 64 69 c0 0c 000c 0001",                // _ndi + pointer to _tcp.local
                  Protocol::NDI},
        QueryCase{"Response", "0000 8400 0001 0000 0000 0000  04 5f 6e 64 69 04 5f 74 63 70 05 6c 6f 63 61 6c 00 000c 0001", -1},
        QueryCase{"AddressQuestion", "0000 0000 0001 0000 0000 0000  04 5f 6e 64 69 04 5f 74 63 70 05 6c 6f 63 61 6c 00 0001 0001", -1},
        QueryCase{"PointerLoop", "0000 0000 0001 0000 0000 0000  c0 0c 000c 0001", -1},
        QueryCase{"LabelPastTheEnd", "0000 0000 0001 0000 0000 0000  3f 5f 6e 64 69", -1},
        QueryCase{"BareHeader", "0000 0000 0001 0000 0000", -1}),
    caseName);

TEST(SimulatorDescription, TemplatesExpandNumberAddressAndPercent) {
    EXPECT_EQ(sim::expandTemplate("Node %d", 7, k10_77_1_7), "Node 7");
    // %% gives one percent sign. An unknown letter, as in %x, and a percent sign at the very end
    // are left as they stand.
    EXPECT_EQ(sim::expandTemplate("%a #%d 100%% %x%", 12, k10_77_1_7), "10.77.1.7 #12 100% %x%");
}

TEST(SimulatorDescription, AddressListsAndRanges) {
    using V = std::vector<std::uint32_t>;
    const std::uint32_t base = k10_77_1_7 - 7;
    EXPECT_EQ(sim::parseAddresses("10.77.1.10-10.77.1.12"), (V{base + 10, base + 11, base + 12}));
    // A range may end in a bare last octet, as 10-11 does, and the list keeps the order it was
    // given in.
    EXPECT_EQ(sim::parseAddresses("10.77.1.10-11,10.77.1.7"), (V{base + 10, base + 11, base + 7}));
    // A range runs on over the end of an octet: 1.254, 1.255, 2.0 and 2.1 make four.
    EXPECT_EQ(sim::parseAddresses("10.77.1.254-10.77.2.1")->size(), 4u);
    for (const char* bad : {"", "10.77.1.12-10.77.1.10", "10.77.1.300", "fe80::1", "10.77.1.1-x"})
        EXPECT_FALSE(sim::parseAddresses(bad)) << bad;
}

TEST(SimulatorDescription, AddressListsHoldAtMostOneAddressPerDevice) {
    // 65536 is 256 x 256 and still allowed; the next line reaches it as 65535 + 1. In the refused
    // lists the last entry has 2 x 51201 = 102402 addresses, though half of them are repeats.
    EXPECT_EQ(sim::parseAddresses("10.0.0.0-10.0.255.255")->size(), 65536u);
    EXPECT_EQ(sim::parseAddresses("10.0.0.0-10.0.255.254,10.1.0.0")->size(), 65536u);
    // Ranges that overlap or repeat count every time; a file of them must not grow without end.
    for (const char* tooMany : {"10.0.0.0-10.0.255.255,10.1.0.0", "10.1.0.0,10.0.0.0-10.0.255.255",
                                "10.0.0.0-10.0.200.0,10.0.0.0-10.0.200.0"})
        EXPECT_FALSE(sim::parseAddresses(tooMany)) << tooMany;
}

TEST(SimulatorDescription, OptionsApplyToTheGroupsOfTheLastProtocol) {
    // --duration is for the whole run and may come before a --protocol, while --count, --name,
    // --addresses and --layout go to the groups of the last --protocol before them. "all" makes
    // one group per protocol.
    const auto parsed = sim::parseArguments({"--duration", "2.5", "--protocol", "artnet", "--count", "500", "--name", "Node %d",
                                             "--addresses", "10.77.1.10-250", "--protocol", "all", "--layout", "shifted"});
    ASSERT_TRUE(parsed.config) << parsed.error.toStdString();
    const sim::SimConfig& config = *parsed.config;
    EXPECT_EQ(config.durationSeconds, 2.5);
    ASSERT_EQ(config.groups.size(), 1u + kProtocolCount);
    EXPECT_EQ(config.groups[0].protocol, Protocol::ArtNet);
    EXPECT_EQ(config.groups[0].count, 500);
    EXPECT_EQ(config.groups[0].name, "Node %d");
    // From 10 to 250 with both ends is 241.
    EXPECT_EQ(config.groups[0].addresses.size(), 241u);
    // The later --layout does not reach back to the Art-Net group, nor does --count 500 carry over
    // to the groups of "all", which have 1.
    EXPECT_EQ(config.groups[0].layout, ModuleLayout::Plain);
    for (std::size_t p = 0; p < kProtocolIndexes.size(); ++p) {
        EXPECT_EQ(config.groups[1 + p].protocol, kProtocolIndexes[p]);
        EXPECT_EQ(config.groups[1 + p].layout, ModuleLayout::Shifted);
        EXPECT_EQ(config.groups[1 + p].count, 1);
    }
}

TEST(SimulatorDescription, FileWordsStandInPlaceOfTheFileOption) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // A # starts a comment, also behind options, and quotes keep a name with spaces in one word. A
    // protocol may be given by word or by number.
    file.write("# a stage box and two nodes\n--protocol sap --name \"Stage Box 1\"\n--protocol 6 --count 2 # nodes\n");
    // The parser opens the file by its name, so the text has to leave the write buffer first. The
    // file object must live until then, as it removes the file when destroyed.
    file.flush();
    const auto parsed = sim::parseArguments({"--file", file.fileName(), "--oem", "0x0431"});
    ASSERT_TRUE(parsed.config) << parsed.error.toStdString();
    ASSERT_EQ(parsed.config->groups.size(), 2u);
    EXPECT_EQ(parsed.config->groups[0].name, "Stage Box 1");
    EXPECT_EQ(parsed.config->groups[1].count, 2);
    // --oem follows --file on the command line and so goes to the last group the file made.
    EXPECT_EQ(parsed.config->groups[1].oem, 0x0431);
}

TEST(SimulatorDescription, RejectsWhatItCannotPlay) {
    // The empty list fails for want of a protocol. 0x10000 is one more than 16 bits hold. nan, inf
    // and 1e300 can be read as floating-point numbers, so they have to be refused for their value
    // and not as bad text.
    const QStringList bad[] = {
        {},
        {"--count", "3"},                                  // before any --protocol
        {"--protocol", "midi"},
        {"--protocol", "8"},
        {"--protocol", "ipam", "--layout", "diagonal"},
        {"--protocol", "ipam", "--bind", "10.0.0.1-3"},    // one address only
        {"--protocol", "ipam", "--count", "-1"},
        {"--protocol", "ipam", "--oem", "0x10000"},
        {"--protocol", "sap", "--interval", "0"},
        {"--protocol", "sap", "--interval", "nan"},         // times the simulator could not hold
        {"--protocol", "sap", "--interval", "1e300"},
        {"--duration", "inf", "--protocol", "sap"},
        {"--duration", "1e20", "--protocol", "sap"},
        {"--protocol", "ipam", "--count"},                 // value missing
        {"--protocol", "ipam", "--colour", "red"},
        {"--file", "/nonexistent/description"},
    };
    for (const QStringList& arguments : bad) {
        const auto parsed = sim::parseArguments(arguments);
        EXPECT_FALSE(parsed.config) << arguments.join(' ').toStdString();
        EXPECT_FALSE(parsed.error.isEmpty());
    }
}

}  // namespace
