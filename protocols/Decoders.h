#pragma once
// The protocols of the catalogue, one file each (the three mDNS protocols
// of the first eight share one reply format and one file; every mDNS
// protocol reads its messages with protocols/mDNSMessage.h): each gives its
// record and its decoder. The decoders turn one datagram into one row change; they never
// fail: a datagram that is too short or of the wrong kind changes nothing,
// and no byte at or beyond the payload is read.

#include "core/ByteArray.h"
#include "protocols/Protocol.h"

const ProtocolRecord& ipAudioModuleProtocol();
const ProtocolRecord& tavelornProtocol();
const ProtocolRecord& ndiProtocol();
const ProtocolRecord& danteControllerProtocol();
const ProtocolRecord& danteDeviceProtocol();
const ProtocolRecord& sapProtocol();
const ProtocolRecord& artNetProtocol();
const ProtocolRecord& liveWireProtocol();
const ProtocolRecord& sacnProtocol();
const ProtocolRecord& ptpProtocol();
const ProtocolRecord& nmosProtocol();
const ProtocolRecord& ravennaProtocol();

RowChange decodeIPAudioModuleReply(const Datagram& datagram, const DecodeFacts& facts);
RowChange decodeTavelornReply(const Datagram& datagram, const DecodeFacts& facts);
// Reads the scanned protocol's mDNS service (NDI or Dante) and name form.
RowChange decodemDNSReply(const Datagram& datagram, const DecodeFacts& facts);
RowChange decodeSAPAnnouncement(const Datagram& datagram, const DecodeFacts& facts);
RowChange decodeArtPollReply(const Datagram& datagram, const DecodeFacts& facts);
RowChange decodeLiveWireReply(const Datagram& datagram, const DecodeFacts& facts);
// Listen-only formats: a row per identity (keyed changes), with the sender's
// own announce interval.
RowChange decodeSACNDiscovery(const Datagram& datagram, const DecodeFacts& facts);
RowChange decodePTPAnnounce(const Datagram& datagram, const DecodeFacts& facts);
// DNS-SD services over mDNS: every record of a message is read, and a row per
// announced instance (keyed by its full name) is added, updated or removed.
void decodeNmosAnswers(const Datagram& datagram, const DecodeFacts& facts, RowChanges& changes);
void decodeRavennaAnswers(const Datagram& datagram, const DecodeFacts& facts, RowChanges& changes);

// Fills `probe` with an mDNS PTR query for the name text1.text2.text3. Each text
// (ending at its zero byte) becomes exactly one label, dots and all.
void writeMdnsQuery(ByteArray& probe, const char* text1, const char* text2, const char* text3);
