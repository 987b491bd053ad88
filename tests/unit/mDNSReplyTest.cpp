#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Prefixes.h"

#include <QSignalSpy>

#include <initializer_list>
#include <optional>

namespace {

constexpr qsizetype kFixtureClass = 31;  // class of the NDI fixture's first record
constexpr qsizetype kFixtureTtl = 33;    // and its TTL

// Encoded labels of a name, with the terminating zero.
QByteArray name(std::initializer_list<QByteArray> labels) {
    QByteArray out;
    for (const QByteArray& label : labels) out += char(label.size()) + label;
    return out + '\0';
}
const QByteArray kNdiService = name({"_ndi", "_tcp", "local"});
const char* const kResponse = "84 00";
const char* const kPTR = "00 0c 00 01";          // type PTR, class IN
const char* const kPTRGoodbye = "00 0c 80 01";   // type PTR, class IN with cache-flush

// A message with `flags` whose first record has the owner name bytes `owner`,
// the type and class `typeAndClass` and record data starting with `label`.
QByteArray message(const char* flags, const QByteArray& owner, const char* typeAndClass, const QByteArray& label) {
    return hexBytes("00 00") + hexBytes(flags) + hexBytes("00 00 00 01 00 00 00 00") + owner
           + hexBytes(typeAndClass) + hexBytes("00 00 00 78  00 20")  // TTL, data length: not read
           + char(label.size()) + label + hexBytes("c0 0c");
}
// An NDI source's answer as a device encodes it, and its goodbye.
QByteArray ndiAnswer(const QByteArray& label) { return encodemDNSPtrResponse(kNdiService, label); }
QByteArray ndiGoodbye(const QByteArray& label) { return message(kResponse, kNdiService, kPTRGoodbye, label); }

// The own address is listed like any other (the fixture's is 10.0.0.1).
class mDNSReplyTest : public DecoderTest {
protected:
    mDNSReplyTest() : DecoderTest(decodemDNSReply, Protocol::NDI) {}
    using DecoderTest::parse;
    void parse(const QByteArray& bytes, int protocol, const QString& ip = kDeviceAddress) { parseAs(protocol, bytes, ip); }
};

TEST_F(mDNSReplyTest, AvahiNdiAnswerSplitsMachineAndSource) {
    parse(fixtures::ndiAnswer());
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Camera 1||STUDIO-PC "});
}

TEST_F(mDNSReplyTest, DanteAnswerKeepsTheOwnerNameWithItsDottedLabel) {
    for (int protocol : {Protocol::DanteController, Protocol::DanteDevice}) {
        table.clear();
        parse(fixtures::danteAnswer(), protocol);
        EXPECT_EQ(rows(), QStringList{"10.0.0.7|Stagebox-16||default._dante-ddm-d._udp.local"}) << protocol;
    }
}

struct MessageCase {
    const char* name;
    int protocol;
    QByteArray bytes;
    std::optional<std::pair<QString, QString>> row;  // Host name, Extra Info
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class mDNSMessageTest : public mDNSReplyTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(mDNSMessageTest, AddsTheExpectedRowOrNone) {
    parse(GetParam().bytes, GetParam().protocol);
    if (!GetParam().row) {
        EXPECT_EQ(table.rowCount(), 0);
        return;
    }
    const auto& [hostName, extraInfo] = *GetParam().row;
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|" + hostName + "||" + extraInfo});
}

// 4 + 7 x 64 + 58 = 510 bytes of name before the label "bc": its dot and "b"
// still go in (512 bytes), its "c" no longer does.
QByteArray longOwnerName() {
    QByteArray labels = QByteArray(1, 4) + "_ndi";
    for (int i = 0; i < 7; ++i) labels += char(63) + QByteArray(63, 'a');
    labels += char(57) + QByteArray(57, 'a');
    return labels + char(2) + "bc" + char(3) + "xyz" + '\0';
}
QString longOwnerNameText() {
    QString text = "_ndi";
    for (int i = 0; i < 7; ++i) text += "." + QString(63, 'a');
    return text + "." + QString(57, 'a') + ".b";
}
// The same 452 bytes, then a label of 63: its dot and 58 bytes reach 511, the
// rest of the name is passed over.
QByteArray longLabelOwnerName() {
    QByteArray labels = QByteArray(1, 4) + "_ndi";
    for (int i = 0; i < 7; ++i) labels += char(63) + QByteArray(63, 'a');
    return labels + char(63) + QByteArray(63, 'b') + char(3) + "xyz" + '\0';
}
QString longLabelOwnerNameText() {
    QString text = "_ndi";
    for (int i = 0; i < 7; ++i) text += "." + QString(63, 'a');
    return text + "." + QString(58, 'b');
}

INSTANTIATE_TEST_SUITE_P(
    Messages, mDNSMessageTest,
    testing::Values(
        MessageCase{"BareHeader", Protocol::NDI, hexBytes("00 00 84 00 00 00 00 01 00 00 00 00"), {}},
        MessageCase{"EmptyOwnerName", Protocol::DanteDevice, hexBytes("00 00 84 00 00 00 00 01 00 00 00 00 00"), {}},
        MessageCase{"NdiAnswerOnDanteScan", Protocol::DanteController, fixtures::ndiAnswer(), {}},
        MessageCase{"DanteAnswerOnNdiScan", Protocol::NDI, fixtures::danteAnswer(), {}},
        MessageCase{"NoMDNSProtocol", Protocol::IPAudioModule, fixtures::ndiAnswer(), {}},
        MessageCase{"QueryIsDropped", Protocol::NDI, message("00 00", kNdiService, kPTR, "PC (A)"), {}},
        MessageCase{"NetaudioQueryCounts", Protocol::DanteController,
                    message("00 00", name({"_netaudio-cmc", "_dante", "local"}), kPTR, "Amp"),
                    {{"Amp", "_netaudio-cmc._dante.local"}}},
        MessageCase{"LabelWithoutParenthesisIsTheHostName", Protocol::NDI, ndiAnswer("STUDIO-PC"),
                    {{"STUDIO-PC", "_ndi._tcp.local"}}},
        MessageCase{"UnclosedParenthesis", Protocol::NDI, ndiAnswer("STUDIO-PC (Camera 1"),
                    {{"Camera 1", "STUDIO-PC "}}},
        MessageCase{"OnlyTheFirstParenthesisSplits", Protocol::NDI, ndiAnswer("A (B (C)) D"), {{"B (C", "A "}}},
        MessageCase{"EmptyMachine", Protocol::NDI, ndiAnswer("(x)"), {{"x", ""}}},
        MessageCase{"NoSplitForDante", Protocol::DanteDevice,
                    message(kResponse, name({"_dante-ddm-d", "_udp", "local"}), kPTR, "PC (A)"),
                    {{"PC (A)", "_dante-ddm-d._udp.local"}}},
        MessageCase{"Utf8Label", Protocol::NDI, ndiAnswer("PC (C\xc3\xa1mara \xe2\x82\xac)"),
                    {{QString::fromUtf8("Cámara €"), "PC "}}},
        MessageCase{"InvalidUtf8BecomesReplacement", Protocol::NDI, ndiAnswer("PC (A\xff)"),
                    {{QString("A") + QChar(0xFFFD), "PC "}}},
        MessageCase{"ZeroEndsTheLabel", Protocol::NDI, ndiAnswer(QByteArray("ab\0cd", 5)), {{"ab", "_ndi._tcp.local"}}},
        // The pointer's first byte is taken as a label length, its second as a character.
        MessageCase{"CompressionPointerIsNotFollowed", Protocol::NDI,
                    message(kResponse, hexBytes("04 5f 6e 64 69 c0 0c 00"), kPTR, "Src"), {{"Src", "_ndi.\x0c"}}},
        MessageCase{"PointerAtTheStartFailsTheServiceTest", Protocol::NDI,
                    message(kResponse, hexBytes("c0 0c"), "00 0c 00 01", "Src"), {}},
        // A label claims 6 bytes, a zero comes after 4: the name ends there and
        // the record follows the zero.
        MessageCase{"ZeroInsideALabelEndsTheName", Protocol::NDI,
                    message(kResponse, hexBytes("06 5f 6e 64 69 00"), kPTR, "Src"), {{"Src", "_ndi"}}},
        MessageCase{"NameRunsToTheEnd", Protocol::NDI,
                    hexBytes("00 00 84 00 00 00 00 01 00 00 00 00") + kNdiService.chopped(1),
                    {{"", "_ndi._tcp.local"}}},
        MessageCase{"LongOwnerNameIsCutAndStillPassedOver", Protocol::NDI,
                    message(kResponse, longOwnerName(), kPTR, "Host"), {{"Host", longOwnerNameText()}}},
        MessageCase{"LongLabelStopsAt511", Protocol::NDI,
                    message(kResponse, longLabelOwnerName(), kPTR, "Host"), {{"Host", longLabelOwnerNameText()}}},
        MessageCase{"AddressRecordIsReadLikeAPointer", Protocol::NDI,
                    message(kResponse, kNdiService, "00 01 80 01", "Src"), {{"Src", "_ndi._tcp.local"}}}),
    caseName);

TEST_F(mDNSReplyTest, RowIdentityIsIPAndExtraInfo) {
    parse(ndiAnswer("PC (Camera 1)"));
    parse(ndiAnswer("PC (Camera 2)"));          // same machine: no second row
    parse(ndiAnswer("OTHER (Camera 1)"));       // other machine at the same address
    parse(ndiAnswer("PC (Camera 1)"), Protocol::NDI, "10.0.0.1");  // own address: listed
    EXPECT_EQ(rows(), (QStringList{"10.0.0.1|Camera 1||PC ", "10.0.0.7|Camera 1||PC ",
                                   "10.0.0.7|Camera 1||OTHER "}));
}

TEST_F(mDNSReplyTest, GoodbyeDeletesTheFirstMatchingRowOnly) {
    // Rows the goodbye must pass over: another Extra Info at the same address,
    // the same Extra Info at neighbouring addresses; and two rows that match,
    // of which the first in table order goes.
    table.addRow("10.0.0.6", "a", "", "PC ");
    table.addRow("10.0.0.7", "b", "", "OTHER ");
    table.addRow("10.0.0.7", "first", "", "PC ");
    table.addRow("10.0.0.7", "second", "", "PC ");
    table.addRow("10.0.0.70", "c", "", "PC ");
    parse(ndiGoodbye("PC (Camera 1)"));
    EXPECT_EQ(rows(), (QStringList{"10.0.0.6|a||PC ", "10.0.0.7|b||OTHER ", "10.0.0.7|second||PC ",
                                   "10.0.0.70|c||PC "}));
}

TEST_F(mDNSReplyTest, AnAnswerForAListedRowConfirmsIt) {
    QSignalSpy confirmed(&table, &DeviceTable::rowConfirmed);
    table.addRow("10.0.0.5", "before", "", "PC ");
    parse(ndiAnswer("PC (Camera 1)"));
    EXPECT_EQ(confirmed.count(), 0) << "a new row is added, not confirmed";
    parse(ndiAnswer("PC (Camera 2)"));                              // the row of that address and machine
    parse(ndiAnswer("OTHER (Camera 1)"), Protocol::NDI, "10.0.0.5");  // a new row
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed[0][0].toInt(), 1);
    EXPECT_EQ(rows(), (QStringList{"10.0.0.5|before||PC ", "10.0.0.5|Camera 1||OTHER ", "10.0.0.7|Camera 1||PC "}));
    parse(ndiGoodbye("PC (Camera 1)"));
    EXPECT_EQ(confirmed.count(), 1) << "a goodbye confirms nothing";
}

// A repeat is matched on the machine part's bytes: whatever they hold, the
// row heard again is confirmed, a machine that differs gets its own row and
// a goodbye finds the row.
TEST_F(mDNSReplyTest, ARepeatConfirmsItsRowWhateverTheMachineName) {
    const QByteArray machines[] = {"PC", "", "C\xc3\xa1mara", "P\xff", "P\xef\xbf\xbd"};
    for (const QByteArray& machine : machines) {
        table.clear();
        QSignalSpy confirmed(&table, &DeviceTable::rowConfirmed);
        parse(ndiAnswer(machine + " (Camera 1)"));
        parse(ndiAnswer(machine + " (Camera 2)"));
        parse(ndiAnswer(machine + "X (Camera 1)"));
        EXPECT_EQ(confirmed.count(), 1) << machine.toHex().toStdString();
        EXPECT_EQ(table.rowCount(), 2) << machine.toHex().toStdString();
        parse(ndiGoodbye(machine + " (Camera 1)"));
        ASSERT_EQ(table.rowCount(), 1) << machine.toHex().toStdString();
        EXPECT_EQ(table.rowAt(0).extraInfo, QString::fromUtf8(machine + "X ")) << machine.toHex().toStdString();
    }
}

TEST_F(mDNSReplyTest, GoodbyeWithoutARowAddsNothing) {
    parse(ndiGoodbye("PC (Camera 1)"));
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(mDNSReplyTest, OnlyACacheFlushPTRResponseIsAGoodbye) {
    parse(fixtures::ndiAnswer());
    ASSERT_EQ(table.rowCount(), 1);
    // Not a response (flags 0 with "netaudio", or only the authoritative bit),
    // not PTR, not cache-flush: each leaves the row as it is.
    parse(message("00 00", name({"_ndi", "netaudio"}), kPTRGoodbye, "STUDIO-PC (x)"));
    parse(message("04 00", kNdiService, kPTRGoodbye, "STUDIO-PC (x)"));
    parse(message(kResponse, kNdiService, "00 21 80 01", "STUDIO-PC (x)"));
    parse(ndiAnswer("STUDIO-PC (x)"));
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Camera 1||STUDIO-PC "});

    QByteArray goodbye = fixtures::ndiAnswer();
    goodbye[kFixtureClass] = char(0x80);
    parse(goodbye);
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(mDNSReplyTest, APTRResponseWithTTLZeroIsAGoodbye) {
    auto withTtl = [](QByteArray bytes, const char* ttl) { return bytes.replace(kFixtureTtl, 4, hexBytes(ttl)); };
    parse(fixtures::ndiAnswer());
    // A TTL of 1, a record cut inside its TTL (an answer without an instance),
    // a TTL-0 record of another type: no goodbye.
    parse(withTtl(fixtures::ndiAnswer(), "00 00 00 01"));
    parse(fixtures::ndiAnswer().left(kFixtureTtl + 3));
    QByteArray srv = withTtl(fixtures::ndiAnswer(), "00 00 00 00");
    srv[kFixtureClass - 1] = char(0x21);
    parse(srv);
    ASSERT_EQ(rows(), QStringList({"10.0.0.7|Camera 1||STUDIO-PC ", "10.0.0.7|||_ndi._tcp.local"}));
    parse(withTtl(fixtures::ndiAnswer(), "00 00 00 00"));
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|||_ndi._tcp.local"});
}

// avahi withdraws a service with one message whose first record is the
// service-type enumeration's: the source's own PTR among the answers says goodbye.
TEST_F(mDNSReplyTest, AGoodbyeAmongTheAnswersRemovesItsRowOnly) {
    parse(fixtures::ndiAnswer());
    parse(ndiAnswer("STUDIO-PC2 (Camera 2)"));
    parse(fixtures::avahiWithdrawal(), Protocol::DanteDevice);
    ASSERT_EQ(table.rowCount(), 2) << "a Dante scan's rows are not the NDI source's";
    parse(fixtures::avahiWithdrawal());
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Camera 2||STUDIO-PC2 "});
    EXPECT_EQ(decodeAs(Protocol::NDI, fixtures::avahiWithdrawal(), kDeviceAddress, true).kind, RowChange::Kind::Remove);

    // Every prefix of it, and the same with a pointer that loops, decodes to
    // something or nothing without reading past the payload.
    const QByteArray withdrawal = fixtures::avahiWithdrawal();
    for (qsizetype length = 0; length <= withdrawal.size(); ++length)
        EXPECT_NO_THROW(decode(withdrawal.left(length)));
    QByteArray looping = withdrawal;
    looping[65] = char(0x40);  // the second answer's owner points at itself
    looping[64] = char(0xc0);
    EXPECT_EQ(decode(looping).kind, RowChange::Kind::Nothing);
}

// Heard among all protocols, an answer counts for the protocol whose own
// service it names; alone, a Dante protocol takes either Dante service.
TEST_F(mDNSReplyTest, AmongAllAnAnswerCountsForTheServiceItNames) {
    QByteArray controller = fixtures::danteAnswer();
    controller.replace("ddm-d", "ddm-c").replace("_udp", "_tcp");
    const struct {
        QByteArray answer;
        int protocol;
        bool amongAll;
        bool listed;
    } cases[] = {
        {fixtures::danteAnswer(), Protocol::DanteDevice, true, true},
        {fixtures::danteAnswer(), Protocol::DanteController, true, false},
        {fixtures::danteAnswer(), Protocol::DanteController, false, true},
        {controller, Protocol::DanteController, true, true},
        {controller, Protocol::DanteDevice, true, false},
        {fixtures::ndiAnswer(), Protocol::NDI, true, true},
        {fixtures::ndiAnswer(), Protocol::DanteDevice, true, false},
    };
    for (const auto& c : cases) {
        const RowChange change = decodeAs(c.protocol, c.answer, kDeviceAddress, c.amongAll);
        EXPECT_EQ(change.kind != RowChange::Kind::Nothing, c.listed) << c.protocol << " among all: " << c.amongAll;
    }
}

TEST_F(mDNSReplyTest, EncoderRepeatsTheOwnerNameAndCutsTheInstance) {
    const QByteArray answer = encodemDNSPtrResponse(kNdiService, QByteArray(70, 'i'));
    EXPECT_EQ(answer.left(12), hexBytes("0000 8400 0000 0001 0000 0000"));
    EXPECT_EQ(answer.mid(12, kNdiService.size()), kNdiService);
    // type PTR, class IN without cache-flush, TTL, data length 1 + 63 + 2, label length 63
    EXPECT_EQ(answer.mid(12 + kNdiService.size(), 11), hexBytes("000c 0001 00001194 0042 3f"));
    EXPECT_EQ(answer.right(2), hexBytes("c0 0c"));
    parse(answer);
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|" + QString(63, 'i') + "||_ndi._tcp.local"});
}

TEST_F(mDNSReplyTest, TruncationSweep) {
    const QString service = "_ndi._tcp.local";
    const QByteArray label = "STUDIO-PC (Camera 1)";
    // Offsets in the fixture: the name "_ndi" is complete at 17 bytes, the
    // owner name at 28; the instance label starts at 40 and its "(" is at 50.
    forEachPrefix(fixtures::ndiAnswer(), [&](qsizetype length, const QByteArray& prefix) {
        table.clear();
        parse(prefix);
        if (length < 17) {
            EXPECT_EQ(table.rowCount(), 0) << length;
            return;
        }
        ASSERT_EQ(table.rowCount(), 1) << length;
        const DeviceRow& row = table.rowAt(0);
        EXPECT_EQ(row.macAddress, "");
        if (length <= 28) {
            EXPECT_TRUE(service.startsWith(row.extraInfo)) << length << " " << row.extraInfo.toStdString();
            EXPECT_EQ(row.hostName, "") << length;
        } else if (length <= 40) {
            EXPECT_EQ(row.extraInfo, service) << length;
            EXPECT_EQ(row.hostName, "") << length;
        } else if (length <= 50) {
            EXPECT_EQ(row.extraInfo, service) << length;
            EXPECT_EQ(row.hostName, QString::fromLatin1(label.left(length - 40))) << length;
        } else {
            EXPECT_EQ(row.extraInfo, "STUDIO-PC ") << length;
            EXPECT_EQ(row.hostName, QString("Camera 1").left(length - 51)) << length;
        }
    });
}

}  // namespace
