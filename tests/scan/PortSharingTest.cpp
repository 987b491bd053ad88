// Which ports the engine shares with other programs: a multicast receiver
// shares its port (with a responder on the same host, with another copy); an
// endpoint of the broadcast family holds its port alone, since the system
// hands each unicast reply to one socket of those sharing a port. And what the
// system's socket does with either when a second one comes to the same port.

#include "scan/ScanEngine.h"
#include "scan/UdpReceiver.h"
#include "table/DeviceTable.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/PortRefusal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <optional>

namespace {

// The fake transport, noting whether each socket opened at a port asked to
// share it.
class SharingRecorder final : public Transport {
public:
    FakeTransport fake;
    std::multimap<quint16, bool> shares;

    std::unique_ptr<ScanSocket> open(const SocketOptions& options, DatagramSink sink) override {
        shares.emplace(options.port, options.shareAddress);
        return fake.open(options, std::move(sink));
    }
    std::vector<InterfaceInfo> interfaces() override { return fake.interfaces(); }
};

struct SharingCase {
    const char* name;
    int protocol;
    quint16 port;
    bool shared;
};

void PrintTo(const SharingCase& c, std::ostream* out) { *out << c.name; }

const SharingCase kSharingCases[] = {
    {"IPAudioModule", Protocol::IPAudioModule, 30718, false},
    {"Tavelorn", Protocol::Tavelorn, 30303, false},
    {"NDI", Protocol::NDI, 5353, true},
    {"DanteController", Protocol::DanteController, 5353, true},
    {"DanteDevice", Protocol::DanteDevice, 5353, true},
    {"SAP", Protocol::SAP, 9875, true},
    {"ArtNet", Protocol::ArtNet, 6454, false},
    {"LiveWire", Protocol::LiveWire, 4001, true},
};

class PortSharing : public testing::TestWithParam<SharingCase> {};

TEST_P(PortSharing, OnlyMulticastReceiversShareTheirPortAloneOrAmongEveryProtocol) {
    const SharingCase& c = GetParam();
    for (const ScanChoice choice : {ScanChoice::one(c.protocol), ScanChoice::all()}) {
        auto recorder = std::make_unique<SharingRecorder>();
        SharingRecorder& sharing = *recorder;
        sharing.fake.machine = {fakeInterface(2, "10.77.1.1")};
        DeviceTable table;
        ScanEngine engine(table, std::move(recorder));
        engine.startScan(choice, QString());
        const auto [first, last] = sharing.shares.equal_range(c.port);
        ASSERT_NE(first, last) << "no socket at " << c.port;
        for (auto it = first; it != last; ++it) EXPECT_EQ(it->second, c.shared) << choice.label().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProtocol, PortSharing, testing::ValuesIn(kSharingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two sockets of the system at one port: the second binds only where both
// share; else its bind is refused, naming the port and its holder.
struct SecondBindCase {
    const char* name;
    bool firstShares;
    bool secondShares;
    bool secondBinds;
};

void PrintTo(const SecondBindCase& c, std::ostream* out) { *out << c.name; }

const SecondBindCase kSecondBindCases[] = {
    {"BothShare", true, true, true},
    {"FirstHoldsAlone", false, true, false},
    {"SecondWantsItAlone", true, false, false},
    {"NeitherShares", false, false, false},
};

class SecondBind : public testing::TestWithParam<SecondBindCase> {};

TEST_P(SecondBind, BindsOnlyWhereBothShareElseNamesTheHolder) {
    const SecondBindCase& c = GetParam();
    SocketOptions options;
    options.shareAddress = c.firstShares;
    const UdpReceiver first(options, [](std::vector<Datagram>&&) {});
    options.port = first.port();
    options.shareAddress = c.secondShares;
    std::optional<ScanError> refusal;
    try {
        UdpReceiver second(options, [](std::vector<Datagram>&&) {});
        EXPECT_EQ(second.port(), first.port());
    } catch (const ScanError& error) {
        refusal = error;
    }
    ASSERT_EQ(!refusal, c.secondBinds) << (refusal ? refusal->message().toStdString() : std::string());
    if (!refusal) return;
    EXPECT_EQ(refusal->kind(), ScanError::Kind::PortHeld);
    EXPECT_EQ(refusal->port(), first.port());
    EXPECT_EQ(refusal->message(), refusedWhileThisProcessHolds(first.port()));
    ASSERT_EQ(refusal->holders().size(), 1u);
    EXPECT_EQ(refusal->holders().front().pid, ::getpid());
}

INSTANTIATE_TEST_SUITE_P(Sharing, SecondBind, testing::ValuesIn(kSecondBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
