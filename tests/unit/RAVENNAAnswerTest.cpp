#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MdnsMessages.h"
#include "tests/support/Prefixes.h"

namespace {

constexpr std::string_view kRtsp = "_rtsp._tcp.local";
constexpr std::string_view kDevices = "_ravenna._sub._rtsp._tcp.local";
constexpr std::string_view kSessions = "_ravenna_session._sub._rtsp._tcp.local";

class RAVENNAAnswerTest : public DecoderTest {
protected:
    RAVENNAAnswerTest() : DecoderTest(decodeRavennaAnswers, Protocol::RAVENNA) {}
};

const QString kStageBox = "10.91.1.20|Stage Box 1||session rtsp://10.91.1.20:9090/by-name/Stage%20Box%201";

TEST_F(RAVENNAAnswerTest, AvahiSessionIsListedWithItsRtspAddress) {
    parse(fixtures::avahiRavennaAnswer());
    EXPECT_EQ(rows(), QStringList{kStageBox});
}

// The announcement holds the NMOS registry's records too, and the plain
// _rtsp._tcp PTR of the session: one row, the session's.
TEST_F(RAVENNAAnswerTest, AvahiAnnouncementListsTheSessionOnceAndNothingElse) {
    parse(fixtures::avahiServicesAnnouncement());
    EXPECT_EQ(rows(), QStringList{kStageBox});
    parse(fixtures::avahiServicesGoodbye());
    EXPECT_EQ(table.rowCount(), 0);
}

struct AnswerCase {
    const char* name;
    QByteArray bytes;
    std::vector<QString> rows;  // from 10.0.0.7
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class RAVENNAAnswers : public RAVENNAAnswerTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(RAVENNAAnswers, ListTheExpectedRows) {
    parse(GetParam().bytes);
    EXPECT_EQ(sortedRows(), sorted(GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RAVENNAAnswers,
    testing::Values(
        AnswerCase{"ADeviceAndItsSessionInOneMessage",
                   encodemDNSServiceResponse({{"Stage Box", kRtsp, kDevices, 9090},
                                              {"Stage Box 1", kRtsp, kSessions, 9090}},
                                             "stagebox.local", k10_0_0_5),
                   {"10.0.0.5|Stage Box||device, RTSP port 9090",
                    "10.0.0.5|Stage Box 1||session rtsp://10.0.0.5:9090/by-name/Stage%20Box%201"}},
        AnswerCase{"ReservedBytesOfTheNameArePercentEncoded",
                   encodemDNSServiceResponse({{"A/B?#%\xc3\xa9", kRtsp, kSessions, 554}}, "s.local", k10_0_0_5),
                   {QString::fromUtf8("10.0.0.5|A/B?#%é||session rtsp://10.0.0.5:554/by-name/A%2FB%3F%23%25%C3%A9")}},
        AnswerCase{"WithoutSrvTheSenderAndNoPort",
                   MdnsMessage().ptr(kDevices, "Rack", kRtsp).ptr(kSessions, "Mix", kRtsp),
                   {"10.0.0.7|Rack||device", "10.0.0.7|Mix||session rtsp://10.0.0.7/by-name/Mix"}},
        AnswerCase{"APlainRtspServiceIsNotListed",
                   encodemDNSServiceResponse({{"Camera", kRtsp, {}, 554}}, "cam.local", k10_0_0_5), {}},
        AnswerCase{"ASubtypeOfAnotherServiceIsNotListed",
                   MdnsMessage().ptr("_ravenna._sub._http._tcp.local", "Web", "_http._tcp.local"), {}},
        AnswerCase{"ASubtypePointingOutsideRtspIsNotListed", MdnsMessage().ptr(kDevices, "Web", "_http._tcp.local"), {}},
        AnswerCase{"AQueryWithKnownAnswersIsNoAnswer", MdnsMessage(0).ptr(kDevices, "Rack", kRtsp), {}}),
    caseName);

TEST_F(RAVENNAAnswerTest, AMessageThatIsNotWholeChangesNothing) {
    const QByteArray answer = fixtures::avahiRavennaAnswer();
    forEachPrefix(answer, [&](qsizetype length, const QByteArray& prefix) {
        EXPECT_EQ(decodeChanges(prefix).size(), length == answer.size() ? 1u : 0u) << length;
    });
}

TEST_F(RAVENNAAnswerTest, TheProbeAsksForBothSubtypesOnTheMdnsGroup) {
    const ProtocolRecord& record = protocolRecord(Protocol::RAVENNA);
    EXPECT_EQ(record.group, std::string_view("224.0.0.251"));
    EXPECT_EQ(record.port, 5353);
    EXPECT_EQ(record.probe(), hexBytes("0000 0000 0002 0000 0000 0000") + mdns::encodeName(kDevices) +
                                  hexBytes("000c 0001") + mdns::encodeName(kSessions) + hexBytes("000c 0001"));
}

}  // namespace
