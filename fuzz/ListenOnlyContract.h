#pragma once
// The contract of a listen-only decoder whose rows have an identity of their
// own (sACN, PTP), on top of the common one (fuzz/FuzzTarget.h): nothing, or
// one keyed add-or-update with a key and the sender's announce interval; the
// same datagram heard again updates that row and adds none.

#include "fuzz/FuzzTarget.h"
#include "protocols/Protocol.h"

namespace fuzz {

template <class Decoder>
int runListenOnly(const std::uint8_t* data, std::size_t size, const ProtocolRecord& record, Decoder decoder) {
    return run(data, size, [&](const Datagram& datagram, DeviceTable& table) {
        qint64 malformed = 0;
        const RowChange change = decoder(datagram, DecodeFacts{record, false, &malformed});
        if (change.kind == RowChange::Kind::Nothing) return;
        if (malformed != 0) breach("a datagram both decoded and counted as not whole");
        if (change.kind != RowChange::Kind::AddOrUpdateKeyed) breach("a change that is not a keyed add or update");
        if (change.key.isEmpty()) breach("a keyed change without a key");
        if (change.row.announceIntervalMSecs <= 0) breach("a listen-only row without its interval");
        table.apply(change);
        const int rows = table.count();
        QObject::disconnect(&table, nullptr, nullptr, nullptr);
        const ContractCheck again(table);
        table.apply(decoder(datagram, DecodeFacts{record}));
        if (table.count() != rows) breach("the same datagram heard again changed the number of rows");
    });
}

}  // namespace fuzz
