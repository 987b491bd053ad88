#include "table/DeviceTable.h"

#include "protocols/Catalogue.h"

#include <QSet>

#include <algorithm>

namespace {

// Sort class of a character: punctuation and symbols, then digits, then letters.
int characterClass(QChar c) {
    if (c.isDigit()) return 1;
    if (c.isLetter()) return 2;
    return 0;
}

}  // namespace

bool ipTextLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ca = a[i];
        const QChar cb = b[i];
        if (ca == cb) continue;
        const int classA = characterClass(ca);
        const int classB = characterClass(cb);
        if (classA != classB) return classA < classB;
        const char16_t foldedA = ca.toCaseFolded().unicode();
        const char16_t foldedB = cb.toCaseFolded().unicode();
        if (foldedA != foldedB) return foldedA < foldedB;
        // Same letter in another case: lower case first.
        if (ca.isLower() != cb.isLower()) return ca.isLower();
        return ca.unicode() < cb.unicode();
    }
    return a.size() < b.size();
}

DeviceTable::DeviceTable(QObject* parent) : QAbstractTableModel(parent) {}

void DeviceTable::clear() {
    beginResetModel();
    forgetHeldRows();
    slots_.clear();
    freeSlots_.clear();
    order_.clear();
    keys_.clear();
    unpackedRows_ = 0;
    firstPositions_.clear();
    stableBelow_ = kAllStable;
    searchesSinceRefresh_ = 0;
    roundStarts_.clear();
    goneBeforeMSecs_ = 0;
    endResetModel();
}

void DeviceTable::startRound(const QDateTime& now) {
    roundStarts_.push_back(now.toMSecsSinceEpoch());
    // Heard in the round before the oldest kept start: three whole rounds since.
    if (roundStarts_.size() > std::size_t(kRoundsBeforeGone)) {
        goneBeforeMSecs_ = roundStarts_.front();
        roundStarts_.erase(roundStarts_.begin());
    }
    announceHeldRows();
    if (rowCount() > 0 && goneBeforeMSecs_ != 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {GoneRole});
}

const DeviceRow& DeviceTable::rowAt(int position) const {
    return slots_[order_.at(static_cast<std::size_t>(position))];
}

const DeviceRow& DeviceTable::modelRowAt(int modelRow) const {
    return slots_[order_.at(positionOfModelRow(modelRow))];
}

DeviceTable::SortKey DeviceTable::sortKey(const QString& ip) {
    // 0 ends the text; the dot sorts before the digits, as in ipTextLess.
    if (ip.size() > 15) return kUnpacked;
    SortKey key = 0;
    for (qsizetype i = 0; i < 15; ++i) {
        SortKey rank = 0;
        if (i < ip.size()) {
            const char16_t c = ip[i].unicode();
            if (c == u'.') rank = 1;
            else if (c >= u'0' && c <= u'9') rank = 2 + (c - u'0');
            else return kUnpacked;
        }
        key = (key << 4) | rank;
    }
    return key;
}

int DeviceTable::compare(const QString& text, const SortKey& key, std::size_t position) const {
    const SortKey other = keys_[position];
    if (key != kUnpacked && other != kUnpacked) return key < other ? -1 : (key == other ? 0 : 1);
    const QString& otherText = slots_[order_[position]].ip;
    if (ipTextLess(text, otherText)) return -1;
    return ipTextLess(otherText, text) ? 1 : 0;
}

namespace {

inline void prefetchRead(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// The first position in [0, count) at which `before(position)` is false, for a
// predicate that is true on a leading run of positions. The loop has no branch
// on the outcome, so the two places it may read next can be fetched early.
template <typename Before, typename Prefetch>
std::size_t partitionPoint(std::size_t count, Before before, Prefetch prefetch) {
    if (count == 0) return 0;
    std::size_t base = 0;
    while (count > 1) {
        const std::size_t half = count / 2;
        prefetch(base + half / 2);
        prefetch(base + half + half / 2);
        base = before(base + half) ? base + half : base;
        count -= half;
    }
    return base + (before(base) ? 1 : 0);
}

}  // namespace

template <typename Before>
std::size_t DeviceTable::search(const QString& ip, const SortKey& key, Before before) const {
    // With every text packed, keys alone decide.
    if (key != kUnpacked && unpackedRows_ == 0) {
        const SortKey* keys = keys_.data();
        return partitionPoint(
            keys_.size(), [&](std::size_t at) { return before(key, keys[at]); },
            [&](std::size_t at) { prefetchRead(keys + at); });
    }
    return partitionPoint(
        order_.size(), [&](std::size_t at) { return before(compare(ip, key, at), 0); }, [](std::size_t) {});
}

std::size_t DeviceTable::lowerBound(const QString& ip, const SortKey& key) const {
    // Rows before the text: those it compares greater than.
    return search(ip, key, [](auto text, auto row) { return text > row; });
}

std::size_t DeviceTable::upperBound(const QString& ip, const SortKey& key) const {
    return search(ip, key, [](auto text, auto row) { return text >= row; });
}

void DeviceTable::notePositionChanged(std::size_t position) {
    stableBelow_ = std::min(stableBelow_, position);
}

void DeviceTable::refreshFirstPositions() const {
    for (std::size_t position = stableBelow_; position < keys_.size(); ++position) {
        const SortKey key = keys_[position];
        if (key != kUnpacked && (position == 0 || keys_[position - 1] != key))
            firstPositions_[key] = static_cast<std::uint32_t>(position);
    }
    stableBelow_ = kAllStable;
    searchesSinceRefresh_ = 0;
}

int DeviceTable::findRowByIP(const QString& ip) const {
    const SortKey key = sortKey(ip);
    if (key != kUnpacked) {
        const auto known = firstPositions_.constFind(key);
        if (known == firstPositions_.cend()) return -1;
        if (*known < stableBelow_) return static_cast<int>(*known);
        // A search costs about as much as refreshing a few dozen positions.
        constexpr std::size_t kRefreshedPerSearch = 32;
        if (++searchesSinceRefresh_ * kRefreshedPerSearch >= keys_.size() - stableBelow_) {
            refreshFirstPositions();
            return static_cast<int>(firstPositions_.value(key));
        }
    }
    const std::size_t position = lowerBound(ip, key);
    // Equal packed keys mean equal texts; only unpacked ones need the text.
    if (position == order_.size() || compare(ip, key, position) != 0) return -1;
    if (key == kUnpacked && slots_[order_[position]].ip != ip) return -1;
    return static_cast<int>(position);
}

int DeviceTable::addRow(const QString& ip, const QString& hostName, const QString& macAddress,
                        const QString& extraInfo) {
    return insertRow(DeviceRow{ip, hostName, macAddress, extraInfo});
}

int DeviceTable::addRow(DeviceRow row) { return insertRow(std::move(row)); }

int DeviceTable::insertRow(DeviceRow&& row) {
    // A new row goes after the rows with an equal IP text, before those of a
    // protocol later in the catalogue: a walk back from the upper bound over
    // its neighbours, so a new address (the usual add) costs one search.
    const QString& ip = row.ip;
    const SortKey key = sortKey(ip);
    int position = static_cast<int>(upperBound(ip, key));
    // The neighbour's protocol first: it mostly ends the walk at once.
    while (position > 0 && slots_[order_[std::size_t(position - 1)]].protocol > row.protocol &&
           compare(ip, key, std::size_t(position - 1)) == 0)
        --position;
    if (mergeRepeatedAnswers_) {
        for (int same = static_cast<int>(lowerBound(ip, key)); same < position; ++same) {
            const DeviceRow& listed = rowAt(same);
            if (listed.protocol == row.protocol && listed.hostName == row.hostName &&
                listed.macAddress == row.macAddress && listed.extraInfo == row.extraInfo) {
                noteHeard(same, row.lastSeenMSecs, std::move(row.interfaceAddress));
                confirmRow(same);
                return same;
            }
        }
    }

    std::uint32_t s;
    if (!freeSlots_.empty()) {
        s = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[s] = std::move(row);
    } else {
        s = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(std::move(row));
    }
    if (holding_) {
        heldSlots_.push_back(s);
        waitingKnown_ = false;
    } else {
        beginInsertRows({}, position, position);
    }
    order_.insert(order_.begin() + position, s);
    keys_.insert(keys_.begin() + position, key);
    if (key == kUnpacked) ++unpackedRows_;
    else if (!firstPositions_.contains(key)) firstPositions_.insert(key, static_cast<std::uint32_t>(position));
    notePositionChanged(static_cast<std::size_t>(position));
    if (!holding_) endInsertRows();
    return position;
}

void DeviceTable::updateRow(int position, const QString& hostName, const QString& macAddress,
                            const QString& extraInfo) {
    replaceTexts(position, DeviceRow{QString(), hostName, macAddress, extraInfo});
}

void DeviceTable::replaceTexts(int position, DeviceRow&& texts) {
    announceHeldRows();
    DeviceRow& row = slot(position);
    row.hostName = std::move(texts.hostName);
    row.macAddress = std::move(texts.macAddress);
    row.extraInfo = std::move(texts.extraInfo);
    // With the held rows announced the position is a row the views know:
    // its indexes need no range check (index() asks rowCount() for each).
    emit dataChanged(createIndex(position, HostNameColumn), createIndex(position, ExtraInfoColumn));
}

void DeviceTable::confirmRow(int position) {
    announceHeldRows();
    emit rowConfirmed(position);
}

void DeviceTable::deleteRow(int position) {
    announceHeldRows();
    beginRemoveRows({}, position, position);
    const auto at = static_cast<std::size_t>(position);
    const std::uint32_t s = order_[at];
    order_.erase(order_.begin() + position);
    const SortKey key = keys_[at];
    if (key == kUnpacked) {
        --unpackedRows_;
    } else {
        // Rows of one text are adjacent: the text leaves the table with its last row.
        const bool sharedBefore = at > 0 && keys_[at - 1] == key;
        const bool sharedAfter = at + 1 < keys_.size() && keys_[at + 1] == key;
        if (!sharedBefore && !sharedAfter) firstPositions_.remove(key);
    }
    keys_.erase(keys_.begin() + position);
    notePositionChanged(at);
    slots_[s] = DeviceRow{};
    freeSlots_.push_back(s);
    endRemoveRows();
}

void DeviceTable::announceInsertions() {
    holding_ = false;
    announceHeldRows();
}

std::size_t DeviceTable::unannouncedRows() const {
    return waitingKnown_ ? waiting_.size() - waitingFrom_ : heldSlots_.size();
}

const std::vector<std::size_t>& DeviceTable::waitingPositions() const {
    if (waitingKnown_) return waiting_;
    // A held row stands among the rows of its text, not always after them (the
    // rows of one address go in catalogue order): look for the held slots in
    // each held text's run of rows.
    std::vector<std::uint32_t> held = heldSlots_;
    std::sort(held.begin(), held.end());
    QSet<QString> heldTexts;
    for (const std::uint32_t s : heldSlots_) heldTexts.insert(slots_[s].ip);
    waiting_.clear();
    for (const QString& text : heldTexts) {
        const SortKey key = sortKey(text);
        const std::size_t end = upperBound(text, key);
        for (std::size_t position = lowerBound(text, key); position < end; ++position)
            if (std::binary_search(held.begin(), held.end(), order_[position])) waiting_.push_back(position);
    }
    std::sort(waiting_.begin(), waiting_.end());
    waitingKnown_ = true;
    return waiting_;
}

std::size_t DeviceTable::positionOfModelRow(int row) const {
    const auto r = static_cast<std::size_t>(row);
    if (unannouncedRows() == 0) return r;
    // With the waiting positions w[i] (i counted from waitingFrom_) ascending,
    // w[i] - i does not decrease; the model row r lies after the j of them
    // with w[i] - i <= r.
    const std::vector<std::size_t>& w = waitingPositions();
    std::size_t low = 0, high = w.size() - waitingFrom_;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (w[waitingFrom_ + middle] - middle <= r) low = middle + 1;
        else high = middle;
    }
    return r + low;
}

void DeviceTable::announceHeldRows() {
    if (heldSlots_.empty()) return;
    const std::vector<std::size_t>& w = waitingPositions();
    std::size_t runs = 1;
    for (std::size_t i = 1; i < w.size() && runs <= kMostRunsAnnouncedApart; ++i) runs += w[i] != w[i - 1] + 1;
    if (runs > kMostRunsAnnouncedApart) {
        announceAsLayoutChange(w);
        return;
    }
    // Ascending, so every row before a run is known to the views already and
    // the run's positions are the same for them as in the table.
    while (waitingFrom_ < w.size()) {
        std::size_t runEnd = waitingFrom_ + 1;
        while (runEnd < w.size() && w[runEnd] == w[runEnd - 1] + 1) ++runEnd;
        beginInsertRows({}, static_cast<int>(w[waitingFrom_]), static_cast<int>(w[runEnd - 1]));
        waitingFrom_ = runEnd;
        endInsertRows();
    }
    forgetHeldRows();
}

void DeviceTable::announceAsLayoutChange(const std::vector<std::size_t>& positions) {
    // A proxy takes each rowsInserted on its own, walking its whole mapping;
    // one layout change costs it a single rebuild.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& known : before)
        after.push_back(createIndex(static_cast<int>(positionOfModelRow(known.row())), known.column()));
    const QList<int> inserted(positions.begin(), positions.end());
    forgetHeldRows();
    changePersistentIndexList(before, after);
    emit layoutChanged();
    emit scatteredRowsInserted(inserted);
}

void DeviceTable::forgetHeldRows() {
    heldSlots_.clear();
    waiting_.clear();
    waitingKnown_ = false;
    waitingFrom_ = 0;
}

bool DeviceTable::isOwnAddress(const QString& peerIP) const {
    if (!localAddress_) return false;
    const QString local = localAddress_();
    return !local.isEmpty() && peerIP == local;
}

template <typename Matches>
int DeviceTable::firstRowOf(const QString& ip, Matches matches) const {
    // The rows of one address are adjacent and findRowByIP gives the first of
    // them: the same row as a walk from the top finds.
    const int first = findRowByIP(ip);
    if (first < 0) return -1;
    for (std::size_t r = std::size_t(first); r < order_.size(); ++r) {
        const DeviceRow& row = slots_[order_[r]];
        if (r > std::size_t(first) && row.ip != ip) break;
        if (matches(row)) return static_cast<int>(r);
    }
    return -1;
}

int DeviceTable::findRowByIP(const QString& ip, int protocol) const {
    return firstRowOf(ip, [&](const DeviceRow& row) { return row.protocol == protocol; });
}

int DeviceTable::findListed(const RowChange& change) const {
    return firstRowOf(change.row.ip, [&](const DeviceRow& row) {
        return row.protocol == change.row.protocol && change.hasExtraInfo(row.extraInfo);
    });
}

void DeviceTable::noteHeard(int position, qint64 lastSeenMSecs, QString&& interfaceAddress) {
    DeviceRow& row = slot(position);
    const bool wasGone = isGone(row);
    row.lastSeenMSecs = lastSeenMSecs;
    row.interfaceAddress = std::move(interfaceAddress);
    if (!wasGone || isGone(row)) return;
    announceHeldRows();
    emit dataChanged(index(position, 0), index(position, ColumnCount - 1), {GoneRole});
}

void DeviceTable::apply(RowChange change) {
    using Kind = RowChange::Kind;
    if (change.kind == Kind::Nothing) return;
    DeviceRow& row = change.row;
    if (change.ignoreOwnAddress && isOwnAddress(row.ip)) return;
    // The change's texts move into the table; texts left unconverted are
    // converted only where the table keeps them or compares a host name.
    switch (change.kind) {
    case Kind::Append:
        change.convertTexts();
        insertRow(std::move(row));
        break;
    case Kind::AddOrUpdate:
        change.convertTexts();
        if (const int position = findRowByIP(row.ip, row.protocol); position >= 0) {
            noteHeard(position, row.lastSeenMSecs, std::move(row.interfaceAddress));
            replaceTexts(position, std::move(row));
        } else {
            insertRow(std::move(row));
        }
        break;
    case Kind::AddUnlessListed:
        if (const int position = findListed(change); position >= 0) {
            noteHeard(position, row.lastSeenMSecs, std::move(row.interfaceAddress));
            confirmRow(position);
        } else {
            change.convertTexts();
            insertRow(std::move(row));
        }
        break;
    case Kind::Remove:
        if (const int position = findListed(change); position >= 0) deleteRow(position);
        break;
    case Kind::RemoveNamed:
        change.convertTexts();
        if (const int position = findRowByIP(row.ip, row.protocol);
            position >= 0 && (row.hostName.isEmpty() || rowAt(position).hostName == row.hostName))
            deleteRow(position);
        break;
    case Kind::Nothing:
        break;
    }
}

int DeviceTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size() - unannouncedRows());
}

int DeviceTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != GoneRole) return {};
    const DeviceRow& row = slots_[order_[positionOfModelRow(index.row())]];
    if (role == Qt::ToolTipRole) return row.lastSeenMSecs != 0 ? QVariant(heardText(row)) : QVariant();
    if (role == GoneRole) return isGone(row);
    switch (index.column()) {
    case IPColumn: return row.ip;
    case HostNameColumn: return row.hostName;
    case MacAddressColumn: return row.macAddress;
    case ExtraInfoColumn: return row.extraInfo;
    case ProtocolColumn: return listedProtocolLabel(row.protocol);
    default: return {};
    }
}

QString DeviceTable::heardText(const DeviceRow& row) {
    if (row.lastSeenMSecs == 0) return {};
    const QString time =
        QDateTime::fromMSecsSinceEpoch(row.lastSeenMSecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (row.interfaceAddress.isEmpty()) return QStringLiteral("Last heard %1").arg(time);
    return QStringLiteral("Last heard %1 on interface %2").arg(time, row.interfaceAddress);
}

QVariant DeviceTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case IPColumn: return QStringLiteral("IP");
    case HostNameColumn: return QStringLiteral("Host name");
    case MacAddressColumn: return QStringLiteral("MAC Address");
    case ExtraInfoColumn: return QStringLiteral("Extra Info");
    case ProtocolColumn: return QStringLiteral("Protocol");
    default: return {};
    }
}
