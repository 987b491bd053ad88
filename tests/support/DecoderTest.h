#pragma once
// The fixture of every decoder test: a device table whose own address is
// 10.0.0.1, and datagrams from 10.0.0.7 decoded under a protocol's record and
// applied to it, as the engine does.

#include "protocols/Catalogue.h"
#include "protocols/Decoders.h"
#include "table/DeviceTable.h"
#include "tests/support/Bytes.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// `rows` in order: for rows whose order the test does not care about.
inline std::vector<QString> sorted(std::vector<QString> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline const QString kOwnAddress = QStringLiteral("10.0.0.1");
inline const QString kDeviceAddress = QStringLiteral("10.0.0.7");

class DecoderTest : public testing::Test {
protected:
    DecoderTest(Decoder decoder, int protocol) : decoder_(decoder), protocol_(protocol) {
        table.setLocalAddressQuery([] { return kOwnAddress; });
    }
    // A decoder that may change several rows of one datagram; its changes
    // carry the protocol, as the engine's do.
    DecoderTest(ChangesDecoder decoder, int protocol) : changesDecoder_(decoder), protocol_(protocol) {
        table.setLocalAddressQuery([] { return kOwnAddress; });
    }

    // The change of `bytes` from `ip` under the fixture's protocol, or another's.
    RowChange decode(const QByteArray& bytes, const QString& ip = kDeviceAddress) const {
        return decodeAs(protocol_, bytes, ip);
    }
    RowChange decodeAs(int protocol, const QByteArray& bytes, const QString& ip = kDeviceAddress,
                       bool amongAll = false) const {
        return decoder_(datagramFrom(bytes, ip), {protocolRecord(protocol), amongAll});
    }
    // Every change of `bytes` from `ip`: the one of a one-change decoder
    // (none for Nothing), or all of a decoder of several.
    // `malformed`, where given, counts the messages the decoder found not whole.
    RowChanges decodeChanges(const QByteArray& bytes, const QString& ip = kDeviceAddress, qint64* malformed = nullptr) const {
        if (!changesDecoder_) {
            RowChange change = decode(bytes, ip);
            return change.kind == RowChange::Kind::Nothing ? RowChanges{} : RowChanges{std::move(change)};
        }
        RowChanges changes, buffer;
        const ProtocolRecord& record = protocolRecord(protocol_);
        decodeDatagram(record, record.isMulticast(), datagramFrom(bytes, ip), {record, false, malformed}, buffer,
                       [&](RowChange&& change) {
                           change.row.protocol = protocol_;
                           changes.push_back(std::move(change));
                       });
        return changes;
    }
    void parse(const QByteArray& bytes, const QString& ip = kDeviceAddress) {
        for (RowChange& change : decodeChanges(bytes, ip)) table.apply(std::move(change));
    }
    // Whether the decoder counts `bytes` as a datagram of its format that is
    // not whole (DecodeFacts::malformed).
    bool countedNotWhole(const QByteArray& bytes) const {
        qint64 malformed = 0;
        if (changesDecoder_) decodeChanges(bytes, kDeviceAddress, &malformed);
        else decoder_(datagramFrom(bytes), {protocolRecord(protocol_), false, &malformed});
        return malformed == 1;
    }
    void parseAs(int protocol, const QByteArray& bytes, const QString& ip = kDeviceAddress) {
        table.apply(decodeAs(protocol, bytes, ip));
    }

    // Every row as "IP|Host name|MAC Address|Extra Info".
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < table.rowCount(); ++i) {
            const DeviceRow& r = table.rowAt(i);
            out << r.ip + "|" + r.hostName + "|" + r.macAddress + "|" + r.extraInfo;
        }
        return out;
    }
    // rows(), sorted.
    std::vector<QString> sortedRows() const {
        const QStringList all = rows();
        return sorted({all.begin(), all.end()});
    }

    DeviceTable table;

private:
    Decoder decoder_ = nullptr;
    ChangesDecoder changesDecoder_ = nullptr;
    int protocol_;
};

// The test name of a parameterised case: its `name`
// (INSTANTIATE_TEST_SUITE_P(..., caseName)). Each case type also prints as
// its name (a PrintTo beside it), which is what ctest lists.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };
