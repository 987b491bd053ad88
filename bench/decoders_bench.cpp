// Every reply decoder on a typical datagram of its format, beside a bare copy
// of the same bytes:
//   Copy/<format>            memcpy of the datagram into a buffer
//   Update/<format>/rows:N   the device is already listed in a table of N rows
//                            (mDNS: the answer is a repeat and changes nothing)
//   Add/<format>/rows:10000  every datagram comes from a new address
// IP Audio Module always adds: its Update stands for the add into an empty
// table, cleared (untimed) after every batch. sACN and PTP rows have an
// identity of their own (a CID, a clock and domain): their new devices of Add
// each send their own, built by the encoders. NMOS and RAVENNA
// read every record of avahi's answer and update a row per instance (two and
// one); their rows are keyed by instance name, not by the sender, so they
// have no Add.

#include "protocols/Decoders.h"
#include "protocols/Encoders.h"
#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "tests/support/Fixtures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Format {
    const char* name;
    const QByteArray& (*bytes)();
    int protocol;
    bool alwaysAdds = false;
    // Device `i`'s datagram, for a format whose rows are found by an identity
    // of their own; nullptr: every device sends bytes().
    QByteArray (*numbered)(int i) = nullptr;

    QByteArray of(int i) const { return numbered ? numbered(i) : bytes(); }
    // Rows one datagram lists (an mDNS answer of several instances).
    int rowsPerDatagram = 1;

    // What the engine does with a datagram of this format: decode under the
    // record of the protocol in force, which it holds for the scan, then apply.
    void decode(const Datagram& datagram, DeviceTable& table) const {
        decodeDatagram(*record, false, datagram, {*record}, changes, [&](RowChange&& change) {
            change.row.protocol = protocol;
            table.apply(std::move(change));
        });
    }
    const ProtocolRecord* record = &protocolRecord(protocol);
    mutable RowChanges changes{};
};

QByteArray sacnSource(int i) {
    QByteArray cid = QByteArray::fromHex("5f1c2b6e0d4a4c3e9b1a2f3d00000000");
    for (int b = 0; b < 4; ++b) cid[12 + b] = char((i >> (24 - 8 * b)) & 0xFF);
    return encodeSACNDiscovery({cid, "Console", 0, 0, {1, 2, 3, 7, 8, 9, 10, 20}});
}
const QByteArray& sacnFixture() {
    static const QByteArray bytes = sacnSource(0);
    return bytes;
}

QByteArray ptpClock(int i) {
    QByteArray mac = QByteArray::fromHex("001b21000000");
    for (int b = 0; b < 3; ++b) mac[3 + b] = char((i >> (16 - 8 * b)) & 0xFF);
    const QByteArray identity = clockIdentityOfMac(mac);
    return encodePTPAnnounce({.clockIdentity = identity, .grandmasterIdentity = identity});
}
const QByteArray& ptpFixture() {
    static const QByteArray bytes = ptpClock(0);
    return bytes;
}

const Format kFormats[] = {
    {"ip_audio_module", fixtures::ipAudioModuleReply, Protocol::IPAudioModule, true},
    {"tavelorn", fixtures::tavelornReply, Protocol::Tavelorn},
    {"mdns_ndi", fixtures::ndiAnswer, Protocol::NDI},
    {"sap", fixtures::sapAnnouncement, Protocol::SAP},
    {"artpoll", fixtures::artPollReply, Protocol::ArtNet},
    {"livewire", fixtures::liveWireAdvertisement, Protocol::LiveWire},
    {"sacn", sacnFixture, Protocol::SACN, false, sacnSource},
    {"ptp", ptpFixture, Protocol::PTP, false, ptpClock},
    {"nmos", fixtures::avahiNmosAnswer, Protocol::NMOS, false, nullptr, 2},
    {"ravenna", fixtures::avahiRavennaAnswer, Protocol::RAVENNA, false, nullptr, 1},
};

constexpr int kBatch = 1000;
const QString kPeerIP = QStringLiteral("192.168.1.20");

QString address(int first, int i) {
    return QStringLiteral("%1.%2.%3.%4").arg(first).arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
}

// `count` rows of other devices; the local address is a fixed text, as the
// address watcher would give it.
void fillTable(DeviceTable& table, int count) {
    table.setLocalAddressQuery([] { return QStringLiteral("192.168.1.2"); });
    for (int i = 0; i < count; ++i)
        table.addRow(address(10, i), QStringLiteral("Device"), QString(), QStringLiteral("Firm: 0, OEM: 1073"));
}

void BM_Copy(benchmark::State& state, const Format& format) {
    const QByteArray& bytes = format.bytes();
    std::array<char, kMaxDatagramSize> buffer;
    for (auto _ : state) {
        std::memcpy(buffer.data(), bytes.constData(), std::size_t(bytes.size()));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_Update(benchmark::State& state, const Format& format) {
    const int rows = int(state.range(0));
    const Datagram datagram{format.bytes(), kPeerIP, 5000};
    DeviceTable table;
    fillTable(table, rows - 1);
    if (format.alwaysAdds) {
        table.clear();
        for (auto _ : state) {
            for (int i = 0; i < kBatch; ++i) format.decode(datagram, table);
            state.PauseTiming();
            if (table.count() != kBatch) state.SkipWithError("a reply was not added");
            table.clear();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
        return;
    }
    format.decode(datagram, table);
    const int listed = rows - 1 + format.rowsPerDatagram;
    if (table.count() != listed) state.SkipWithError("the device was not listed");
    for (auto _ : state) format.decode(datagram, table);
    if (table.count() != listed) state.SkipWithError("an update added or removed a row");
    state.SetItemsProcessed(state.iterations());
}

void BM_Add(benchmark::State& state, const Format& format) {
    const int rows = int(state.range(0));
    std::vector<Datagram> datagrams;
    for (int i = 0; i < kBatch; ++i) datagrams.push_back(Datagram{format.of(i), address(172, i), 5000});
    DeviceTable table;
    fillTable(table, rows);
    for (auto _ : state) {
        for (const Datagram& datagram : datagrams) format.decode(datagram, table);
        state.PauseTiming();
        if (table.count() != rows + kBatch) state.SkipWithError("a datagram was not added");
        for (const Datagram& datagram : datagrams) table.deleteRow(table.findRowByIP(datagram.PeerIP));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

int main(int argc, char** argv) {
    for (const Format& format : kFormats) {
        const std::string name = format.name;
        benchmark::RegisterBenchmark(("Copy/" + name).c_str(), BM_Copy, format);
        benchmark::RegisterBenchmark(("Update/" + name).c_str(), BM_Update, format)->ArgName("rows")->Arg(1)->Arg(10000);
        if (format.rowsPerDatagram == 1 && !format.record->changesDecoder)
            benchmark::RegisterBenchmark(("Add/" + name).c_str(), BM_Add, format)->ArgName("rows")->Arg(10000);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
