#pragma once
// What a protocol is to the rest of the program: one record that holds all
// that differs between protocols (its label, its probe and where it goes,
// where the answers are heard, the decoder of each receiver, what a double
// click does on its rows, its help line), and the row change a decoder makes
// of one datagram. The engine, the window, the command-line scanner and the
// simulator read records; none of them spells a port, a group or a probe.

#include "core/Datagram.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// One device as the list shows it: four texts, in column order.
struct DeviceRow {
    QString ip;
    QString hostName;
    QString macAddress;
    QString extraInfo;
    // The protocol whose answer made the row (its catalogue index); -1 when
    // not said. A change applies among the rows of its own protocol only.
    int protocol = -1;
    // For a protocol whose devices announce themselves on their own: how
    // often this one says it does, in milliseconds; 0 when it does not say
    // (or the protocol is asked). A row is gone only once it missed this
    // many of its announcements as well as the rounds (table/SilentRounds).
    int announceIntervalMSecs = 0;
    // When a datagram last added, updated or confirmed the row, in
    // milliseconds since 1970-01-01 UTC (0 when not said: a plain number, as
    // every datagram stamps it), and the host's address on the interface it
    // arrived through (empty when unknown).
    qint64 lastSeenMSecs = 0;
    QString interfaceAddress{};
    // When the table listed the row: the lastSeen of the datagram that added it.
    qint64 firstSeenMSecs = 0;
    // A row another site's scanner reported ("site / agent"); empty for a row
    // of this computer's own scan. A stale remote row is one whose agent is
    // not heard from now (see sites/SiteDirectory.h).
    QString site{};
    bool stale = false;
};
Q_DECLARE_TYPEINFO(DeviceRow, Q_RELOCATABLE_TYPE);

// Bytes of a datagram that the table turns into text only where it keeps the
// text: a row it adds or updates. They are the datagram's, not a copy: a
// change that holds them is applied while its datagram lives (the engine, the
// tests and the fuzz harnesses apply each change at once).
struct UnconvertedText {
    const std::uint8_t* bytes = nullptr;
    qsizetype length = 0;
    // One of the text conversions; nullptr when there is nothing to convert.
    QString (*convert)(const std::uint8_t* bytes, qsizetype length) = nullptr;

    QString text() const { return convert(bytes, length); }

    // Whether text() would be `shown`. Bytes up to the first zero that are
    // all ASCII, which every conversion keeps as they are, are compared
    // without making the text.
    bool equals(const QString& shown) const {
        qsizetype n = 0;
        for (; n < length && bytes[n] != 0; ++n)
            if (bytes[n] >= 0x80) return text() == shown;
        return QLatin1String(reinterpret_cast<const char*>(bytes), n) == shown;
    }
};

// What one datagram does to the device table; the table applies it.
struct RowChange {
    enum class Kind {
        Nothing,
        Append,           // a new row, whatever is listed
        AddOrUpdate,      // the row of this IP gets the texts, or a new row
        AddUnlessListed,  // a new row unless (IP, Extra Info) is listed, else that row is confirmed
        Remove,           // the first row of (IP, Extra Info) goes, if listed
        RemoveNamed,      // the row of this IP goes if its host name is the change's, or the change names none
        // Rows with an identity of their own (`key`: a sACN source's CID, a
        // PTP sender and domain, an mDNS instance name), one row per key
        // among the rows of the change's protocol, whatever its IP:
        AddOrUpdateKeyed,  // the row of the key gets the change's IP and texts, or a new row
        RemoveKeyed,       // the row of the key goes, if listed
    };
    Kind kind = Kind::Nothing;
    DeviceRow row;
    // A datagram of the machine's own address changes nothing (every format
    // but mDNS).
    bool ignoreOwnAddress = true;
    // Where set, the host name or the Extra Info of the row, left unconverted
    // by a decoder whose datagrams mostly confirm a listed row (mDNS repeats):
    // a repeat is found by its Extra Info's bytes and makes no text at all.
    UnconvertedText unconvertedHostName{};
    UnconvertedText unconvertedExtraInfo{};

    // The identity of a keyed change (any text a protocol makes of its own
    // ids; compared as it stands); unused by the other kinds.
    QString key{};
    // For AddOrUpdateKeyed: where set, the table calls it with the listed
    // row of the key (once the change's texts are converted) before the
    // change applies, so a change that carries part of a row (one page of a
    // source's several) can make the whole row of it and the listed one.
    void (*mergeWithListed)(const DeviceRow& listed, RowChange& change) = nullptr;

    // Gives the row the texts the decoder left unconverted.
    void convertTexts() {
        if (unconvertedHostName.convert) {
            row.hostName = unconvertedHostName.text();
            unconvertedHostName = {};
        }
        if (unconvertedExtraInfo.convert) {
            row.extraInfo = unconvertedExtraInfo.text();
            unconvertedExtraInfo = {};
        }
    }

    // Whether the row's Extra Info, converted or not, is `extraInfo`.
    bool hasExtraInfo(const QString& extraInfo) const {
        return unconvertedExtraInfo.convert ? unconvertedExtraInfo.equals(extraInfo) : row.extraInfo == extraInfo;
    }
};

struct ProtocolRecord;
struct DeviceRecord;

// The facts a decoder needs beside the datagram: the protocol in force when
// the datagram is handled (a receiver may hand over another protocol's traffic).
struct DecodeFacts {
    const ProtocolRecord& scanned;
    // Every protocol is heard at once: an mDNS answer counts for this protocol
    // only when it names the service that is this protocol's alone.
    bool amongAll = false;
    // Where set, a decoder that finds a datagram of its format not whole (a
    // length or count that does not fit the datagram or the layer around it)
    // adds one here, besides changing nothing. Datagrams of another kind on
    // the same port are not counted.
    qint64* malformed = nullptr;

    void noteMalformed() const {
        if (malformed) ++*malformed;
    }
};

// A decoder: a pure function, one datagram in, one row change out, to be
// applied while the datagram lives (see UnconvertedText). It never fails and
// never reads at or beyond the end of the payload.
using Decoder = RowChange (*)(const Datagram& datagram, const DecodeFacts& facts);

// The row changes of one datagram, in the order they apply.
using RowChanges = std::vector<RowChange>;
// A decoder for a format whose one datagram may change several rows (an mDNS
// message that announces several instances): it appends a change per row to
// `changes` (which the caller empties first and reuses) and appends nothing
// for a datagram it does not take. The same contract as a Decoder otherwise.
using ChangesDecoder = void (*)(const Datagram& datagram, const DecodeFacts& facts, RowChanges& changes);

// What a double click on a row does (with Shift up).
enum class RowOpening {
    WebPage,         // http://<IP>
    NdiSource,       // a sibling program with ndi://<Host name>/<MAC Address>, else nothing more
    RtpStream,       // the media program with rtp://<IP>
    LiveWireStream,  // the media program with the advertised stream, then the web page
    RowAddress,      // what the record's rowAddress() makes of the row's texts
};

// Where a double click on a row goes: a web page, or a stream address handed
// to the media program (as its one argument).
struct RowAddress {
    QString url;
    bool mediaStream = false;
};

struct ProtocolRecord {
    const char16_t* label;
    // The table's port: the endpoint's (broadcast family) or the multicast
    // receiver's, which is also where the probe leaves from.
    std::uint16_t port;
    // The multicast group the answers come on; nullptr for the broadcast
    // family, whose probe goes to 255.255.255.255 and whose answers come to
    // the endpoint at `port`.
    const char* group;
    // Where the probe goes: `port` on the group or as a broadcast, except
    // where a protocol asks at another port.
    std::uint16_t probePort;
    // The probe, sent once per scan; empty when the scan only listens.
    QByteArray (*probe)();
    // Whether the chosen local address applies (else every interface).
    bool usesInterfaceChoice;
    // Decoders of what the UDP endpoint and the multicast receiver take in
    // while this protocol is in force.
    Decoder endpointDecoder;
    Decoder multicastDecoder;
    // Where set, the engine hands this protocol's datagrams (of either
    // receiver) to it instead of the two above, and applies every change it
    // gives. For the protocols that read more than one record of a datagram;
    // the rest keep the one-change path.
    ChangesDecoder changesDecoder = nullptr;
    RowOpening opening;
    // For RowOpening::RowAddress: the address of a row of this protocol.
    RowAddress (*rowAddress)(const DeviceRow& row) = nullptr;
    // For an mDNS protocol: the text the owner name of an answer must
    // contain, and whether instance names read "MACHINE (Source)".
    std::string_view mdnsService;
    // The service only this protocol's answers name, which tells them from
    // the other mDNS protocols' when all are heard on one receiver.
    std::string_view mdnsOwnService = {};
    bool splitsSourceNames;
    // What a scan sends and lists, for the command-line scanner's help.
    const char* help;
    // The protocol's short name on the command line (`--protocol sacn`),
    // besides its index and label; nullptr for none.
    const char* commandName = nullptr;
    // How a device of the protocol answers (protocols/Encoders.h).
    const DeviceRecord* device = nullptr;
    // A note for the status line on the protocol's keyed rows (PTP's "2
    // grandmasters in domain 0"), or empty when there is nothing to say;
    // nullptr for a protocol without one.
    QString (*rowsNote)(const std::vector<const DeviceRow*>& rows) = nullptr;

    bool isMulticast() const { return group != nullptr; }
};

// Decodes `datagram` as the record's protocol does for the receiver it came
// through (`multicast` or the endpoint) and hands each change to
// `apply(RowChange&&)`, in order: the one of a Decoder, or every one of a
// ChangesDecoder (which fills `buffer`). False when the datagram made none.
template <typename Apply>
bool decodeDatagram(const ProtocolRecord& record, bool multicast, const Datagram& datagram, const DecodeFacts& facts,
                    RowChanges& buffer, Apply&& apply) {
    if (record.changesDecoder) {
        buffer.clear();
        record.changesDecoder(datagram, facts, buffer);
        for (RowChange& change : buffer) apply(std::move(change));
        return !buffer.empty();
    }
    RowChange change = (multicast ? record.multicastDecoder : record.endpointDecoder)(datagram, facts);
    if (change.kind == RowChange::Kind::Nothing) return false;
    apply(std::move(change));
    return true;
}

// A datagram of a receiver that hears several protocols (`protocols`, in
// catalogue order; `recordOf(index)` gives each record): the first protocol
// with a one-change decoder that makes something of it has it, and every
// protocol with a ChangesDecoder reads it too, whoever else took it (one mDNS
// message may announce the services of several protocols). Hands each change
// to `apply(protocol, RowChange&&)`. True when a decoder found the datagram
// of its format but not whole (counted once, however many said so).
template <typename Protocols, typename RecordOf, typename Apply>
bool routeDatagram(const Protocols& protocols, RecordOf&& recordOf, bool multicast, const Datagram& datagram,
                   bool amongAll, RowChanges& buffer, Apply&& apply) {
    bool taken = false;
    qint64 malformed = 0;
    for (const int protocol : protocols) {
        const ProtocolRecord& record = recordOf(protocol);
        if (taken && !record.changesDecoder) continue;
        const bool decoded = decodeDatagram(record, multicast, datagram, DecodeFacts{record, amongAll, &malformed}, buffer,
                                            [&](RowChange&& change) { apply(protocol, std::move(change)); });
        taken = taken || (decoded && !record.changesDecoder);
    }
    return malformed > 0;
}
