#include "protocols/Encoders.h"
#include "tests/support/DecoderTest.h"
#include "tests/support/Prefixes.h"

#include <optional>

namespace {

// A grandmaster of domain 0 whose clock identity was made of the MAC
// address 00-1b-21-aa-bb-cc, announcing every 2 s (ptp4l's defaults).
const QByteArray kAnnounce = hexBytes(R"(
    0b 02 00 40                  # Announce, version 2, 64 bytes
    00 00 00 08                  # domain 0, reserved, flags: PTP timescale
    00 00 00 00 00 00 00 00      # correction
    00 00 00 00                  # reserved
    00 1b 21 ff fe aa bb cc 00 01  # source port identity: clock identity, port 1
    00 00 05 01                  # sequence 0, control 5, log message interval 1 (2 s)
    00 00 00 00 00 00 00 00 00 00  # origin timestamp
    00 25 00                     # UTC offset 37, reserved
    80 f8 fe ff ff 80            # priority1 128, class 248, accuracy 0xfe, variance 0xffff, priority2 128
    00 1b 21 ff fe aa bb cc      # grandmaster identity
    00 00 a0                     # steps removed 0, time source 0xa0 (internal oscillator)
)");
const QString kExtraInfo = QStringLiteral(
    "domain 0, grandmaster 00-1b-21-ff-fe-aa-bb-cc, priority1 128, class 248, accuracy 0xfe, variance 0xffff, "
    "priority2 128, steps 0, time source 0xa0");

PtpAnnounce grandmaster() {
    const QByteArray identity = clockIdentityOfMac(QByteArray::fromHex("001b21aabbcc"));
    return {.clockIdentity = identity, .grandmasterIdentity = identity};
}

class PTPAnnounceTest : public DecoderTest {
protected:
    PTPAnnounceTest() : DecoderTest(decodePTPAnnounce, Protocol::PTP) {}

    // As the engine applies it: the change names its protocol.
    void parseAsHeard(const QByteArray& bytes, const QString& ip = kDeviceAddress) {
        RowChange change = decode(bytes, ip);
        change.row.protocol = Protocol::PTP;
        table.apply(change);
    }

};

TEST_F(PTPAnnounceTest, FixtureBothWays) {
    EXPECT_EQ(encodePTPAnnounce(grandmaster()), kAnnounce);
    EXPECT_EQ(clockIdentityOfMac(QByteArray::fromHex("62b03a6d00ba")), QByteArray::fromHex("62b03afffe6d00ba"));
    parse(kAnnounce);
    EXPECT_EQ(rows(), QStringList{"10.0.0.7|Grandmaster|00-1b-21-aa-bb-cc|" + kExtraInfo});
    EXPECT_EQ(table.rowAt(0).announceIntervalMSecs, 2000);
}

struct AnnounceCase {
    const char* name;
    QByteArray bytes;
    std::optional<QString> row;  // "Host name|MAC Address|Extra Info"; none: no row
    bool notWhole = false;
    int intervalMSecs = 2000;
};
void PrintTo(const AnnounceCase& c, std::ostream* os) { *os << c.name; }

class PTPCaseTest : public PTPAnnounceTest, public testing::WithParamInterface<AnnounceCase> {};

TEST_P(PTPCaseTest, ListsWholeAnnounceMessagesOnly) {
    const AnnounceCase& c = GetParam();
    parse(c.bytes);
    EXPECT_EQ(countedNotWhole(c.bytes), c.notWhole);
    if (!c.row) {
        EXPECT_EQ(table.rowCount(), 0);
        return;
    }
    ASSERT_EQ(table.rowCount(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.hostName + "|" + row.macAddress + "|" + row.extraInfo, *c.row);
    EXPECT_EQ(row.announceIntervalMSecs, c.intervalMSecs);
}

const QString kGrandmasterRow = "Grandmaster|00-1b-21-aa-bb-cc|" + kExtraInfo;

PtpAnnounce boundaryClock() {
    PtpAnnounce announce = grandmaster();
    announce.clockIdentity = QByteArray::fromHex("0011223344556677");  // not made of a MAC address
    announce.domain = 127;
    announce.priority1 = 0;
    announce.clockClass = 6;
    announce.clockAccuracy = 0x21;
    announce.variance = 0x4e5d;
    announce.priority2 = 255;
    announce.stepsRemoved = 65535;
    announce.timeSource = 0x20;
    return announce;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PTPCaseTest,
    testing::Values(
        AnnounceCase{"BoundaryClock", encodePTPAnnounce(boundaryClock()),
                     "Boundary clock||domain 127, grandmaster 00-1b-21-ff-fe-aa-bb-cc, priority1 0, class 6, "
                     "accuracy 0x21, variance 0x4e5d, priority2 255, steps 65535, time source 0x20"},
        AnnounceCase{"TransportSpecificNibbleSet", patched(kAnnounce, 0, "1b"), kGrandmasterRow},
        AnnounceCase{"MinorVersionSet", patched(kAnnounce, 1, "12"), kGrandmasterRow},
        AnnounceCase{"WithATlvAfterTheBody", patched(kAnnounce, 2, "00 48") + hexBytes("0003 0004 0000 0000"),
                     kGrandmasterRow},
        AnnounceCase{"IntervalAnEighthSecond", patched(kAnnounce, 33, "fd"), kGrandmasterRow, false, 125},
        AnnounceCase{"IntervalUnsaid", patched(kAnnounce, 33, "7f"), kGrandmasterRow, false, 2000},
        AnnounceCase{"IntervalCutToAMinute", patched(kAnnounce, 33, "40"), kGrandmasterRow, false, 64000},
        AnnounceCase{"IntervalCutToA128th", patched(kAnnounce, 33, "80"), kGrandmasterRow, false, 7},
        AnnounceCase{"Sync", patched(kAnnounce, 0, "00"), {}},
        AnnounceCase{"FollowUp", patched(kAnnounce, 0, "08"), {}},
        AnnounceCase{"Version1", patched(kAnnounce, 1, "01"), {}},
        AnnounceCase{"LengthBelowTheBody", patched(kAnnounce, 2, "00 3f"), {}, true},
        AnnounceCase{"LengthPastTheDatagram", patched(kAnnounce, 2, "00 41"), {}, true},
        AnnounceCase{"CutBeforeTheTimeSource", kAnnounce.first(63), {}, true}),
    caseName);

// A row per sending port and domain; the status line hears of two
// grandmasters in one domain, not of a boundary clock that follows one.
TEST_F(PTPAnnounceTest, OneRowPerSenderAndDomainAndTheGrandmastersOfADomain) {
    PtpAnnounce second = grandmaster();
    second.clockIdentity = clockIdentityOfMac(QByteArray::fromHex("001b21000002"));
    second.grandmasterIdentity = second.clockIdentity;
    PtpAnnounce follower = grandmaster();
    follower.clockIdentity = clockIdentityOfMac(QByteArray::fromHex("001b21000003"));
    follower.stepsRemoved = 1;
    PtpAnnounce otherDomain = grandmaster();
    otherDomain.domain = 1;

    parseAsHeard(kAnnounce);
    parseAsHeard(encodePTPAnnounce(follower), QStringLiteral("10.0.0.8"));
    parseAsHeard(encodePTPAnnounce(otherDomain));
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.rowsNotes(), QStringList{}) << "one grandmaster a domain";

    parseAsHeard(encodePTPAnnounce(second), kOwnAddress);  // a clock on this machine counts too
    parseAsHeard(kAnnounce);                               // heard again: the same row
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.rowAt(0).ip, kOwnAddress);
    EXPECT_EQ(table.rowAt(0).hostName, "Grandmaster");
    EXPECT_EQ(table.rowAt(3).hostName, "Boundary clock");
    EXPECT_EQ(table.rowsNotes(), QStringList{"2 grandmasters in domain 0"});

    table.deleteRow(0);
    EXPECT_EQ(table.rowsNotes(), QStringList{});
}

TEST_F(PTPAnnounceTest, TruncationSweep) {
    forEachPrefix(kAnnounce, [&](qsizetype length, const QByteArray& prefix) {
        const RowChange change = decode(prefix);
        EXPECT_EQ(change.kind == RowChange::Kind::Nothing, length < kAnnounce.size()) << length;
        EXPECT_EQ(countedNotWhole(prefix), length >= 2 && length < kAnnounce.size()) << length;
    });
}

}  // namespace
