/*
 * Feeds mDNS messages to the NMOS decoder and compares the device rows that come out, written as
 * text with bars between the fields. Messages come from fixtures, from the encoder or from a
 * builder that can also make odd ones. parse() works on a table that lasts for the whole test, so
 * a later message can update or remove the rows of an earlier one. decodeChanges() returns the row
 * changes of a single message and counts it if it is malformed. The last test goes the other way
 * and checks the bytes of the probe that asks for these services.
 */
#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MdnsMessages.h"
#include "tests/support/Prefixes.h"

namespace {

// Three of the four service types the decoder lists. The fourth, `_nmos-registration._tcp.local`,
// is the older name of the register service and is spelled out where it is used.
constexpr std::string_view kNode = "_nmos-node._tcp.local";
constexpr std::string_view kRegister = "_nmos-register._tcp.local";
constexpr std::string_view kQuery = "_nmos-query._tcp.local";

class NMOSAnswerTest : public DecoderTest {
protected:
    NMOSAnswerTest() : DecoderTest(decodeNmosAnswers, Protocol::NMOS) {}
};

// One registry announced under both the new and the old service name. Address, name and port are
// the same and only the versions differ, so the two rows show that instances of different service
// types are kept apart.
const QString kLabRegister = "10.91.1.20|Lab Registry||Registration API v1.2,v1.3 over http, priority 100, port 8235";
const QString kLabRegistration = "10.91.1.20|Lab Registry||Registration API v1.2 over http, priority 100, port 8235";

// avahi's answer holds every record of both instances: the IP is the host's
// from its A record, not the sender's.
TEST_F(NMOSAnswerTest, AvahiAnswerListsEachInstanceAtItsHostsAddress) {
    parse(fixtures::avahiNmosAnswer());
    EXPECT_EQ(sortedRows(), sorted({kLabRegister, kLabRegistration}));
}

// The services that are not NMOS must leave no row. The second message names the same two
// instances, so the count stays at 2.
TEST_F(NMOSAnswerTest, AvahiAnnouncementOfEveryServiceListsOnlyTheNmosOnes) {
    parse(fixtures::avahiServicesAnnouncement());
    EXPECT_EQ(sortedRows(), sorted({kLabRegister, kLabRegistration}));
    parse(fixtures::avahiNmosAnswer());
    EXPECT_EQ(table.rowCount(), 2) << "an answer heard again updates its rows";
}

TEST_F(NMOSAnswerTest, AvahiGoodbyeRemovesItsRowsOnly) {
    // This instance has no SRV or A record, so it is listed at the sender's address, given here as
    // 10.0.0.9. It is the row the goodbye must leave alone.
    parse(MdnsMessage().ptr(kNode, "Other Node", kNode), "10.0.0.9");
    parse(fixtures::avahiServicesAnnouncement());
    ASSERT_EQ(table.rowCount(), 3);
    parse(fixtures::avahiServicesGoodbye());
    EXPECT_EQ(rows(), QStringList{"10.0.0.9|Other Node||Node API"});
    parse(fixtures::avahiServicesGoodbye());
    EXPECT_EQ(table.rowCount(), 1) << "a goodbye of an instance not listed adds nothing";
}

// One message and the rows it must give. An empty `rows` means that the message lists nothing.
struct AnswerCase {
    const char* name;
    QByteArray bytes;
    std::vector<QString> rows;  // "IP|Host name|MAC|Extra Info", from 10.0.0.7
};
// googletest uses this to show a failing case by its name instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// The base is already a googletest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test.
class NMOSAnswers : public NMOSAnswerTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(NMOSAnswers, ListTheExpectedRows) {
    parse(GetParam().bytes);
    EXPECT_EQ(sortedRows(), sorted(GetParam().rows));
}

// One message with two instances of different types. `pri=0` must show as "priority 0": a zero is
// a value, not a missing key.
const std::vector<MdnsServiceAnnouncement> kNodeAndQuery{
    {"Camera 7", kNode, {}, 80, {"api_ver=v1.3", "api_proto=http"}},
    {"Registry", kQuery, {}, 443, {"api_ver=v1.3", "api_proto=https", "pri=0"}},
};

// The address comes from the A record of the host that the SRV record names; failing that, from
// the sender, 10.0.0.7. With an SRV to a.local on port 80 and an A record for b.local only, the
// row keeps port 80 but stands at 10.0.0.7. An instance is matched without regard to case and
// shown as its first pointer spells it, so "Cam" and then "CAM" give one row, "Cam".
INSTANTIATE_TEST_SUITE_P(
    Answers, NMOSAnswers,
    testing::Values(
        AnswerCase{"SeveralInstancesOfOneMessage", encodemDNSServiceResponse(kNodeAndQuery, "cam.local", k10_0_0_5),
                   {"10.0.0.5|Camera 7||Node API v1.3 over http, port 80",
                    "10.0.0.5|Registry||Query API v1.3 over https, priority 0, port 443"}},
        AnswerCase{"RegistrationByItsOldName",
                   encodemDNSServiceResponse({{"Old", "_nmos-registration._tcp.local", {}, 3000, {"api_ver=v1.0"}}},
                                             "old.local", k10_0_0_5),
                   {"10.0.0.5|Old||Registration API v1.0, port 3000"}},
        AnswerCase{"MissingAndEmptyKeysLeaveTheirPartsOut",
                   encodemDNSServiceResponse({{"Bare", kRegister, {}, 8235, {"api_ver=", "pri"}}}, "b.local", k10_0_0_5),
                   {"10.0.0.5|Bare||Registration API, port 8235"}},
        AnswerCase{"KeysAndNamesMatchWhateverTheirCase",
                   MdnsMessage()
                       .ptr("_NMOS-Node._TCP.local", "Cam", "_nmos-node._tcp.LOCAL")
                       .txt("Cam", "_Nmos-Node._tcp.local", {"API_Ver=v1.3", "Api_Proto=https"})
                       .srv("cam", "_nmos-node._tcp.local", 443, "Cam.local")
                       .a("cam.LOCAL", k10_0_0_5),
                   {"10.0.0.5|Cam||Node API v1.3 over https, port 443"}},
        AnswerCase{"WithoutSrvTheSenderAndNoPort", MdnsMessage().ptr(kNode, "Cam", kNode),
                   {"10.0.0.7|Cam||Node API"}},
        AnswerCase{"AnAddressOfAnotherHostIsNotTaken",
                   MdnsMessage().ptr(kNode, "Cam", kNode).srv("Cam", kNode, 80, "a.local").a("b.local", k10_0_0_5),
                   {"10.0.0.7|Cam||Node API, port 80"}},
        AnswerCase{"ALoopbackAddressIsNotBelieved",
                   MdnsMessage().ptr(kNode, "Cam", kNode).srv("Cam", kNode, 80, "a.local").a("a.local", 0x7F000001),
                   {"10.0.0.7|Cam||Node API, port 80"}},
        AnswerCase{"ADotAndUtf8InTheInstanceName", MdnsMessage().ptr(kNode, "R\xc3\xa9gie 3.Left", kNode),
                   {QString::fromUtf8("10.0.0.7|Régie 3.Left||Node API")}},
        AnswerCase{"AQueryWithKnownAnswersIsNoAnswer", MdnsMessage(0).ptr(kNode, "Cam", kNode), {}},
        AnswerCase{"OtherServicesAreNotListed",
                   encodemDNSServiceResponse({{"Web", "_http._tcp.local", {}, 80}}, "w.local", k10_0_0_5), {}},
        AnswerCase{"APointerToAnInstanceOfAnotherType", MdnsMessage().ptr(kNode, "Cam", "_http._tcp.local"), {}},
        AnswerCase{"AnInstanceNamedTwiceIsOneRow",
                   MdnsMessage().ptr(kNode, "Cam", kNode).ptr(kNode, "CAM", kNode), {"10.0.0.7|Cam||Node API"}}),
    caseName);

TEST_F(NMOSAnswerTest, ARepeatUpdatesItsRowAndLeavesTheOthers) {
    parse(encodemDNSServiceResponse(kNodeAndQuery, "cam.local", k10_0_0_5));
    std::vector<MdnsServiceAnnouncement> moved{kNodeAndQuery[0]};
    moved[0].port = 8080;
    parse(encodemDNSServiceResponse(moved, "cam.local", 0x0A000006));
    EXPECT_EQ(sortedRows(), sorted({"10.0.0.6|Camera 7||Node API v1.3 over http, port 8080",
                                                "10.0.0.5|Registry||Query API v1.3 over https, priority 0, port 443"}));
    // The last argument makes the message a goodbye, which removes the camera alone.
    parse(encodemDNSServiceResponse(moved, "cam.local", 0x0A000006, true));
    EXPECT_EQ(rows(), QStringList{"10.0.0.5|Registry||Query API v1.3 over https, priority 0, port 443"});
}

// A message that is not whole changes nothing at all, not even the rows of
// the records before the fault: every prefix, a count that claims one more
// record, a data length past the end, a name that points at itself.
TEST_F(NMOSAnswerTest, AMessageThatIsNotWholeChangesNothing) {
    const QByteArray answer = fixtures::avahiNmosAnswer();
    // The whole answer gives two changes, one for each instance. Each shorter prefix gives none
    // and adds exactly one to the count, however many records it holds complete.
    forEachPrefix(answer, [&](qsizetype length, const QByteArray& prefix) {
        qint64 malformed = 0;
        EXPECT_EQ(decodeChanges(prefix, kDeviceAddress, &malformed).size(), length == answer.size() ? 2u : 0u) << length;
        EXPECT_EQ(malformed, length < answer.size() ? 1 : 0) << length << ": a message that is not whole is counted";
    });
    QByteArray moreRecords = answer;
    // Byte 7 is the low byte of the header's answer count. The offsets here and below belong to
    // this fixture's bytes and have to follow them if it changes.
    moreRecords[7] = char(9);
    QByteArray longData = answer;
    longData[answer.size() - 9] = char(0x09);  // the last SRV's data length (8) reaches past the end
    QByteArray loop = answer;
    // The two top bits of 0xc0 mark a compression pointer and the remaining 14 bits are its
    // offset: 68, the place of the pointer itself. Following it without a limit would never end.
    loop[68] = char(0xc0);  // the first TXT's owner points at itself
    loop[69] = char(68);
    for (const QByteArray& broken : {moreRecords, longData, loop}) {
        qint64 malformed = 0;
        EXPECT_EQ(decodeChanges(broken, kDeviceAddress, &malformed).size(), 0u);
        EXPECT_EQ(malformed, 1);
    }
    // Built with 0 the message is a query. It gives no rows either, so the counter is what tells
    // it from a broken answer.
    qint64 malformed = 0;
    decodeChanges(MdnsMessage(0).ptr(kNode, "Cam", kNode), kDeviceAddress, &malformed);
    EXPECT_EQ(malformed, 0) << "a query is not an answer, but it is whole";
}

// More pointers than a real answer holds: the first 64 instances are listed.
TEST_F(NMOSAnswerTest, AMessageListsAtMost64Instances) {
    MdnsMessage message;
    // Names run from Node 0 to Node 69. The last change being Node 63 shows that the first 64 are
    // kept in message order and that the surplus does not void the message.
    for (int i = 0; i < 70; ++i) message.ptr(kNode, "Node " + QByteArray::number(i), kNode);
    const RowChanges changes = decodeChanges(message);
    ASSERT_EQ(changes.size(), 64u);
    EXPECT_EQ(changes.back().row.hostName, "Node 63");
}

TEST_F(NMOSAnswerTest, TheProbeAsksForTheFourServicesOnTheMdnsGroup) {
    const ProtocolRecord& record = protocolRecord(Protocol::NMOS);
    EXPECT_EQ(record.group, std::string_view("224.0.0.251"));
    EXPECT_EQ(record.port, 5353);
    EXPECT_EQ(record.probePort, 5353);
    // A DNS header of six 16-bit fields, where only the question count, 4, is not zero. Each
    // question is a name, type 000c (PTR) and class 0001 (IN). The bytes are compared whole, so
    // the order of the four names counts too.
    EXPECT_EQ(record.probe(), hexBytes("0000 0000 0004 0000 0000 0000")
                                  + mdns::encodeName(kNode) + hexBytes("000c 0001")
                                  + mdns::encodeName(kRegister) + hexBytes("000c 0001")
                                  + mdns::encodeName("_nmos-registration._tcp.local") + hexBytes("000c 0001")
                                  + mdns::encodeName(kQuery) + hexBytes("000c 0001"));
}

}  // namespace
