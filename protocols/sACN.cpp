// sACN Sources: no probe; lighting consoles and other E1.31 sources send a
// universe discovery packet every 10 seconds to 239.255.250.214 (universe
// 64214) port 5568. Each names the source (its CID and name) and, one page
// of at most 512 at a time, the universes it sends. A row per source CID.
// Every length field is checked against the datagram and against the layer
// around it; anything else on the port changes nothing.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {
// Root layer.
constexpr qsizetype kPreambleSize = 0;  // 0x0010
constexpr qsizetype kPostambleSize = 2;  // 0x0000
constexpr qsizetype kIdentifier = 4;    // "ASC-E1.17" and three zero bytes
constexpr char kIdentifierBytes[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr qsizetype kRootFlagsLength = 16;
constexpr qsizetype kRootVector = 18;
constexpr std::uint32_t kVectorRootExtended = 0x00000008;
constexpr qsizetype kCid = 22;
constexpr qsizetype kCidLength = 16;
// Framing layer.
constexpr qsizetype kFramingFlagsLength = 38;
constexpr qsizetype kFramingVector = 40;
constexpr std::uint32_t kVectorExtendedDiscovery = 0x00000002;
constexpr qsizetype kSourceName = 44;
constexpr qsizetype kSourceNameLength = 64;
constexpr qsizetype kReserved = 108;
// Discovery layer.
constexpr qsizetype kDiscoveryFlagsLength = 112;
constexpr qsizetype kDiscoveryVector = 114;
constexpr std::uint32_t kVectorUniverseList = 0x00000001;
constexpr qsizetype kPage = 118;
constexpr qsizetype kLastPage = 119;
constexpr qsizetype kUniverses = 120;
constexpr int kMostUniversesAPage = 512;

constexpr std::uint8_t kPduFlags = 0x7;  // the high nibble of every flags-and-length field
constexpr std::uint16_t kPreamble = 0x0010;
constexpr int kAnnounceIntervalMSecs = 10000;


// The length of the PDU whose flags and length are at `at`, or -1 when its
// flags are wrong.
qsizetype pduLength(ByteView p, qsizetype at) {
    const std::uint16_t field = p.word(at);
    return (field >> 12) == kPduFlags ? qsizetype(field & 0x0FFF) : -1;
}

// Whether the PDU at `at` of length field `length` holds at least up to
// `least` and ends within `end` (the end of the layer around it).
bool fits(qsizetype at, qsizetype length, qsizetype least, qsizetype end) {
    return length >= 0 && at + length >= least && at + length <= end;
}

QString cidText(ByteView p) {
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(p.data() + kCid), kCidLength).toHex();
    return QString::fromLatin1(hex.first(8) + '-' + hex.sliced(8, 4) + '-' + hex.sliced(12, 4) + '-' +
                               hex.sliced(16, 4) + '-' + hex.sliced(20));
}

// "1-3, 7": runs of consecutive universes as first-last; `universes` ascending, no repeats.
QString runsText(const std::vector<int>& universes) {
    QStringList runs;
    for (std::size_t i = 0; i < universes.size();) {
        std::size_t last = i;
        while (last + 1 < universes.size() && universes[last + 1] == universes[last] + 1) ++last;
        runs << (last == i ? QString::number(universes[i])
                           : QStringLiteral("%1-%2").arg(universes[i]).arg(universes[last]));
        i = last + 1;
    }
    return runs.isEmpty() ? QStringLiteral("none") : runs.join(QStringLiteral(", "));
}

QString extraInfoText(const std::vector<int>& universes, const QString& cid) {
    return QStringLiteral("universes %1; CID %2").arg(runsText(universes), cid);
}

// The universes of a runs text ("1-3, 7"), as far as it reads; at most 65,536.
std::vector<int> universesOfRuns(QStringView runs) {
    std::vector<int> universes;
    for (const QStringView run : runs.split(u", ", Qt::SkipEmptyParts)) {
        const qsizetype dash = run.indexOf(u'-');
        bool firstOk = false, lastOk = false;
        const int first = run.left(dash < 0 ? run.size() : dash).toInt(&firstOk);
        const int last = dash < 0 ? first : run.sliced(dash + 1).toInt(&lastOk);
        if (!firstOk || (dash >= 0 && !lastOk) || first < 0 || last < first || last > 0xFFFF) break;
        for (int u = first; u <= last && universes.size() < 0x10000; ++u) universes.push_back(u);
    }
    return universes;
}

// The universes a row lists ("universes 1-3, 7; CID ...").
std::vector<int> listedUniverses(const QString& extraInfo) {
    const QLatin1String lead("universes ");
    const qsizetype end = extraInfo.indexOf(QLatin1String("; CID "));
    if (!extraInfo.startsWith(lead) || end < 0) return {};
    return universesOfRuns(QStringView(extraInfo).sliced(lead.size(), end - lead.size()));
}

// A page after the first of a cycle adds its universes to those of the pages
// before it: the listed ones below its first (pages come in ascending order).
// The first page starts a cycle and stands alone.
void mergePages(const DeviceRow& listed, RowChange& change) {
    std::vector<int> page = listedUniverses(change.row.extraInfo);
    std::vector<int> universes = listedUniverses(listed.extraInfo);
    const int below = page.empty() ? 0x10000 : page.front();
    universes.erase(std::remove_if(universes.begin(), universes.end(), [below](int u) { return u >= below; }),
                    universes.end());
    universes.insert(universes.end(), page.begin(), page.end());
    change.row.extraInfo = extraInfoText(universes, change.key);
}

// The page's first and last page numbers, and its universes, of a valid
// discovery packet.
struct Page {
    int page = 0;
    int lastPage = 0;
    std::vector<int> universes;
};

enum class Reading { NotDiscovery, NotWhole, Read };

// E1.31 data and synchronisation packets share the root layer and are no
// source's discovery; a discovery packet whose layers do not fit is not whole.
Reading readPage(ByteView p, Page& page) {
    const qsizetype n = p.length();
    if (n < kRootVector + 4 || p.word(kPreambleSize) != kPreamble || p.word(kPostambleSize) != 0 ||
        std::memcmp(p.data() + kIdentifier, kIdentifierBytes, sizeof kIdentifierBytes) != 0 ||
        p.quad(kRootVector) != kVectorRootExtended)
        return Reading::NotDiscovery;
    if (n < kFramingVector + 4) return Reading::NotWhole;
    if (p.quad(kFramingVector) != kVectorExtendedDiscovery) return Reading::NotDiscovery;
    if (n < kUniverses) return Reading::NotWhole;
    const qsizetype root = pduLength(p, kRootFlagsLength);
    const qsizetype framing = pduLength(p, kFramingFlagsLength);
    const qsizetype discovery = pduLength(p, kDiscoveryFlagsLength);
    if (!fits(kRootFlagsLength, root, kUniverses, n) ||
        !fits(kFramingFlagsLength, framing, kUniverses, kRootFlagsLength + root) ||
        !fits(kDiscoveryFlagsLength, discovery, kUniverses, kFramingFlagsLength + framing) ||
        p.quad(kDiscoveryVector) != kVectorUniverseList)
        return Reading::NotWhole;
    const qsizetype listBytes = kDiscoveryFlagsLength + discovery - kUniverses;
    if (listBytes % 2 != 0 || listBytes / 2 > kMostUniversesAPage) return Reading::NotWhole;
    page.page = p[kPage];
    page.lastPage = p[kLastPage];
    if (page.page > page.lastPage) return Reading::NotWhole;
    for (qsizetype at = kUniverses; at < kUniverses + listBytes; at += 2) page.universes.push_back(p.word(at));
    std::sort(page.universes.begin(), page.universes.end());
    page.universes.erase(std::unique(page.universes.begin(), page.universes.end()), page.universes.end());
    return Reading::Read;
}


// A simulated source: its CID made of its address and number, its name the
// device name, its universes the runs of its extra text (at most one page).
QByteArray deviceAnnouncement(const DeviceFacts& device, const QByteArray&) {
    SacnSource source;
    source.cid = QByteArray::fromHex("5f1c2b6e0d4a4c3e9b1a");
    for (int shift = 24; shift >= 0; shift -= 8) source.cid += char((device.address >> shift) & 0xFF);
    source.cid += char((device.number >> 8) & 0xFF);
    source.cid += char(device.number & 0xFF);
    source.name = device.name;
    for (const int u : universesOfRuns(QString::fromUtf8(device.extra))) source.universes.push_back(std::uint16_t(u));
    source.universes.resize(std::min<std::size_t>(source.universes.size(), kMostUniversesAPage));
    return encodeSACNDiscovery(source);
}

const DeviceRecord kDevice{
    .names = {"sacn"},
    .nameTemplate = "Sim Console %d",
    .extraTemplate = "1-4",
    .reply = deviceAnnouncement,
};
}  // namespace

const ProtocolRecord& sacnProtocol() {
    static const ProtocolRecord record{
        .label = u"sACN Sources",
        .port = 5568,
        .group = "239.255.250.214",
        .probePort = 5568,
        .probe = [] { return QByteArray(); },
        .usesInterfaceChoice = false,
        .endpointDecoder = decodeSACNDiscovery,
        .multicastDecoder = decodeSACNDiscovery,
        .opening = RowOpening::WebPage,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = "sends nothing; listens for E1.31 universe discovery on\n"
                "239.255.250.214 port 5568 and lists each source's name, universes\n"
                "and CID (sources send every 10 seconds: a --seconds shorter than\n"
                "that may hear nothing)",
        .commandName = "sacn",
        .device = &kDevice,
    };
    return record;
}

RowChange decodeSACNDiscovery(const Datagram& datagram, const DecodeFacts& facts) {
    const ByteView p = datagram.payload();
    Page page;
    const Reading reading = readPage(p, page);
    if (reading == Reading::NotWhole) facts.noteMalformed();
    if (reading != Reading::Read) return {};
    const std::uint8_t* name = p.data() + kSourceName;
    const qsizetype nameLength = std::find(name, name + kSourceNameLength, 0) - name;

    RowChange change;
    change.kind = RowChange::Kind::AddOrUpdateKeyed;
    change.ignoreOwnAddress = false;  // a console on this very machine is a source too
    change.key = cidText(p);
    change.row.ip = datagram.PeerIP;
    change.row.hostName = utf8ToText(name, nameLength);
    change.row.extraInfo = extraInfoText(page.universes, change.key);
    change.row.announceIntervalMSecs = kAnnounceIntervalMSecs;
    if (page.page > 0) change.mergeWithListed = mergePages;
    return change;
}

QByteArray encodeSACNDiscovery(const SacnSource& source) {
    const qsizetype size = kUniverses + 2 * qsizetype(source.universes.size());
    QByteArray packet(size, '\0');
    putWord(packet, kPreambleSize, kPreamble);
    std::memcpy(packet.data() + kIdentifier, kIdentifierBytes, sizeof kIdentifierBytes);
    const auto flagsAndLength = [&](qsizetype at) { putWord(packet, at, std::uint16_t(kPduFlags << 12 | (size - at))); };
    flagsAndLength(kRootFlagsLength);
    putQuad(packet, kRootVector, kVectorRootExtended);
    std::memcpy(packet.data() + kCid, source.cid.leftJustified(kCidLength, '\0', true).constData(), kCidLength);
    flagsAndLength(kFramingFlagsLength);
    putQuad(packet, kFramingVector, kVectorExtendedDiscovery);
    const QByteArray name = source.name.left(kSourceNameLength);
    std::memcpy(packet.data() + kSourceName, name.constData(), std::size_t(name.size()));
    putQuad(packet, kReserved, 0);
    flagsAndLength(kDiscoveryFlagsLength);
    putQuad(packet, kDiscoveryVector, kVectorUniverseList);
    packet[kPage] = char(source.page);
    packet[kLastPage] = char(source.lastPage);
    for (std::size_t i = 0; i < source.universes.size(); ++i)
        putWord(packet, kUniverses + 2 * qsizetype(i), source.universes[i]);
    return packet;
}
