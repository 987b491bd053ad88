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

#include <ostream>
#include <string>

inline const QString kOwnAddress = QStringLiteral("10.0.0.1");
inline const QString kDeviceAddress = QStringLiteral("10.0.0.7");

class DecoderTest : public testing::Test {
protected:
    DecoderTest(Decoder decoder, int protocol) : decoder_(decoder), protocol_(protocol) {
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
    void parse(const QByteArray& bytes, const QString& ip = kDeviceAddress) { table.apply(decode(bytes, ip)); }
    // Whether the decoder counts `bytes` as a datagram of its format that is
    // not whole (DecodeFacts::malformed).
    bool countedNotWhole(const QByteArray& bytes) const {
        qint64 malformed = 0;
        decoder_(datagramFrom(bytes), {protocolRecord(protocol_), false, &malformed});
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

    DeviceTable table;

private:
    Decoder decoder_;
    int protocol_;
};

// The test name of a parameterised case: its `name`
// (INSTANTIATE_TEST_SUITE_P(..., caseName)). Each case type also prints as
// its name (a PrintTo beside it), which is what ctest lists.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };
