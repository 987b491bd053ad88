#pragma once
// The rows that have an identity of their own (RowChange::Kind::AddOrUpdateKeyed):
// which slot of the device table holds the row of a protocol's key. Only
// keyed rows are here, so a table without them pays one emptiness test per
// removal.

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

class KeyedRows {
public:
    bool isEmpty() const { return slotOf_.isEmpty(); }
    std::optional<std::uint32_t> slotOf(int protocol, const QString& key) const {
        const auto it = slotOf_.constFind({protocol, key});
        return it == slotOf_.cend() ? std::nullopt : std::optional(*it);
    }
    void insert(int protocol, const QString& key, std::uint32_t slot) {
        slotOf_.insert({protocol, key}, slot);
        keyOf_.insert(slot, {protocol, key});
    }
    // The slot's row left the table (if it was a keyed row).
    void forgetSlot(std::uint32_t slot) {
        const auto it = keyOf_.constFind(slot);
        if (it == keyOf_.cend()) return;
        slotOf_.remove(*it);
        keyOf_.erase(it);
    }
    // The protocol and key of the slot's row, if it is a keyed row.
    std::optional<std::pair<int, QString>> keyOfSlot(std::uint32_t slot) const {
        const auto it = keyOf_.constFind(slot);
        return it == keyOf_.cend() ? std::nullopt : std::optional(*it);
    }
    // Hands the slot of every keyed row of `protocol` to `visit`.
    template <typename Visit>
    void forEachSlotOf(int protocol, Visit visit) const {
        for (auto it = keyOf_.cbegin(); it != keyOf_.cend(); ++it)
            if (it->first == protocol) visit(it.key());
    }
    void clear() {
        slotOf_.clear();
        keyOf_.clear();
    }

private:
    using Key = std::pair<int, QString>;
    QHash<Key, std::uint32_t> slotOf_;
    QHash<std::uint32_t, Key> keyOf_;
};
