#include "table/DeviceTable.h"

#include "protocols/Catalogue.h"
#include "table/TableColumns.h"

// headerData takes the captions below ProtocolColumn from this list, so a field added without its
// column stops the build here instead of putting captions over the wrong columns.
static_assert(DeviceTable::ProtocolColumn == kDeviceFields.size(), "the fields are the columns before Protocol");

DeviceTable::DeviceTable(QObject* parent) : QAbstractTableModel(parent) {}

void DeviceTable::clear() {
    beginResetModel();
    held_.forget();
    keepRows(/*remote=*/true);
    rounds_.clear();
    bound_.reset();
    endResetModel();
}

void DeviceTable::startRound(const QDateTime& now) {
    rounds_.startRound(now.toMSecsSinceEpoch());
    announceHeldRows();
    if (rowCount() > 0 && rounds_.anyCanBeGone())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {GoneRole});
}

int DeviceTable::goneCount() const {
    if (!rounds_.anyCanBeGone()) return 0;
    int gone = 0;
    for (int position = 0; position < count(); ++position) gone += isGone(position) ? 1 : 0;
    return gone;
}

void DeviceTable::setRoundsBeforeGone(int rounds) {
    rounds_ = SilentRounds(rounds);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {GoneRole});
}

const DeviceRow& DeviceTable::modelRowAt(int modelRow) const {
    return slots_[index_.checkedSlotAt(held_.positionOfModelRow(modelRow, index_))];
}

int DeviceTable::addRow(const QString& ip, const QString& hostName, const QString& macAddress,
                        const QString& extraInfo) {
    return insertRow(DeviceRow{ip, hostName, macAddress, extraInfo});
}

int DeviceTable::addRow(DeviceRow row) { return insertRow(std::move(row)); }

int DeviceTable::insertRow(DeviceRow&& row, bool mergeable) {
    const QString& ip = row.ip;
    const RowIndex::SortKey key = RowIndex::sortKey(ip);
    const int position = static_cast<int>(index_.placeOf(row, key));
    if (mergeRepeatedAnswers_ && mergeable) {
        for (int same = static_cast<int>(index_.lowerBound(ip, key)); same < position; ++same) {
            const DeviceRow& listed = rowAt(same);
            if (listed.site.isEmpty() && listed.protocol == row.protocol && listed.hostName == row.hostName &&
                listed.macAddress == row.macAddress && listed.extraInfo == row.extraInfo) {
                noteHeard(same, row);
                confirmRow(same);
                return same;
            }
        }
    }

    bool firstDropped = false;
    if (!bound_.admits(count(), &firstDropped)) {
        if (firstDropped) emit listFull();
        return -1;
    }

    if (row.firstSeenMSecs == 0) row.firstSeenMSecs = row.lastSeenMSecs;
    std::uint32_t s;
    if (!freeSlots_.empty()) {
        s = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[s] = std::move(row);
    } else {
        s = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(std::move(row));
    }
    const bool holding = held_.holding();
    if (holding) held_.noteAdded(s);
    else beginInsertRows({}, position, position);
    index_.insert(static_cast<std::size_t>(position), s, key);
    if (!holding) endInsertRows();
    return position;
}

void DeviceTable::updateRow(int position, const QString& hostName, const QString& macAddress,
                            const QString& extraInfo) {
    replaceTexts(position, DeviceRow{QString(), hostName, macAddress, extraInfo});
}

// The IP and protocol are left alone, and as these decide a row's place, the row needs no move in
// the index.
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
    const std::uint32_t s = index_.erase(static_cast<std::size_t>(position));
    if (!keyed_.isEmpty()) keyed_.forgetSlot(s);
    if (!slots_[s].site.isEmpty()) --remoteRows_;
    slots_[s] = DeviceRow{};
    freeSlots_.push_back(s);
    endRemoveRows();
}

void DeviceTable::announceInsertions() {
    held_.stopHolding();
    announceHeldRows();
}

void DeviceTable::announceHeldRows() {
    if (held_.empty()) return;
    if (held_.scattered(index_)) {
        announceAsLayoutChange(held_.positions(index_));
        return;
    }
    // Each run is marked announced between begin and end, so rowCount() grows by just that run.
    // Ten rows with positions 3, 4 and 7 held give a count of 7, then 9 after the run 3 to 4, then
    // 10.
    while (const std::optional<HeldInsertions::Run> run = held_.nextRun(index_)) {
        beginInsertRows({}, static_cast<int>(run->first), static_cast<int>(run->last));
        held_.markAnnounced(*run);
        endInsertRows();
    }
    held_.forget();
}

void DeviceTable::announceAsLayoutChange(const std::vector<std::size_t>& positions) {
    // A proxy takes each rowsInserted on its own, walking its whole mapping;
    // one layout change costs it a single rebuild.
    emit layoutAboutToBeChanged();
    // The new rows of the persistent indexes are worked out while the held rows still count as
    // waiting; after forget() the old model rows could no longer be mapped. With positions 0 and 1
    // held, model row 0 becomes row 2.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& known : before)
        after.push_back(createIndex(static_cast<int>(held_.positionOfModelRow(known.row(), index_)), known.column()));
    // Copied first, since forget() empties the vector that positions refers to.
    const QList<int> inserted(positions.begin(), positions.end());
    held_.forget();
    changePersistentIndexList(before, after);
    emit layoutChanged();
    emit scatteredRowsInserted(inserted);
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
    for (std::size_t r = std::size_t(first); r < index_.size(); ++r) {
        const DeviceRow& row = index_.rowAt(r);
        if (r > std::size_t(first) && row.ip != ip) break;
        // The decoders' changes are this computer's: remote rows are not theirs.
        if (row.site.isEmpty() && matches(row)) return static_cast<int>(r);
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

void DeviceTable::noteHeard(int position, DeviceRow& heard) {
    DeviceRow& row = slot(position);
    const bool wasGone = isGone(row);
    row.lastSeenMSecs = heard.lastSeenMSecs;
    row.announceIntervalMSecs = heard.announceIntervalMSecs;
    row.interfaceAddress = std::move(heard.interfaceAddress);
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
            noteHeard(position, row);
            replaceTexts(position, std::move(row));
        } else {
            insertRow(std::move(row));
        }
        break;
    case Kind::AddUnlessListed:
        if (const int position = findListed(change); position >= 0) {
            noteHeard(position, row);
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
    case Kind::AddOrUpdateKeyed:
    case Kind::RemoveKeyed:
        applyKeyed(change);
        break;
    case Kind::Nothing:
        break;
    }
}

QStringList DeviceTable::rowsNotes() const {
    QStringList notes;
    if (keyed_.isEmpty()) return notes;
    for (const int protocol : kProtocolIndexes) {
        const ProtocolRecord& record = protocolRecord(protocol);
        if (!record.rowsNote) continue;
        std::vector<const DeviceRow*> rows;
        keyed_.forEachSlotOf(protocol, [&](std::uint32_t s) { rows.push_back(&index_.rowInSlot(s)); });
        if (rows.empty()) continue;
        if (QString note = record.rowsNote(rows); !note.isEmpty()) notes << std::move(note);
    }
    return notes;
}

int DeviceTable::findKeyed(int protocol, const QString& key) const {
    if (keyed_.isEmpty()) return -1;
    const std::optional<std::uint32_t> s = keyed_.slotOf(protocol, key);
    if (!s) return -1;
    const DeviceRow* keyedRow = &index_.rowInSlot(*s);
    return firstRowOf(keyedRow->ip, [keyedRow](const DeviceRow& row) { return &row == keyedRow; });
}

void DeviceTable::applyKeyed(RowChange& change) {
    DeviceRow& row = change.row;
    const int position = findKeyed(row.protocol, change.key);
    if (change.kind == RowChange::Kind::RemoveKeyed) {
        if (position >= 0) deleteRow(position);
        return;
    }
    change.convertTexts();
    if (position >= 0 && change.mergeWithListed) change.mergeWithListed(rowAt(position), change);
    if (position >= 0 && rowAt(position).ip == row.ip) {
        noteHeard(position, row);
        replaceTexts(position, std::move(row));
        return;
    }
    // A new key, or one heard from another address: the row takes its place by its IP.
    if (position >= 0) deleteRow(position);
    const int protocol = row.protocol;
    const int added = insertRow(std::move(row), false);
    if (added >= 0) keyed_.insert(protocol, change.key, index_.slotAt(std::size_t(added)));
}

int DeviceTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(index_.size() - held_.unannounced());
}

int DeviceTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != GoneRole && role != StaleRole) return {};
    const DeviceRow& row = index_.rowAt(held_.positionOfModelRow(index.row(), index_));
    if (role == Qt::ToolTipRole) return toolTip(row);
    if (role == GoneRole) return isGone(row);
    if (role == StaleRole) return row.stale;
    switch (index.column()) {
    case IPColumn: return row.ip;
    case HostNameColumn: return row.hostName;
    case MacAddressColumn: return row.macAddress;
    case ExtraInfoColumn: return row.extraInfo;
    case ProtocolColumn: return listedProtocolLabel(row.protocol);
    case SiteColumn: return row.site.isEmpty() ? localSiteText() : row.site;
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
    if (section >= 0 && section < int(kDeviceFields.size())) return QLatin1String(kDeviceFields[section].caption);
    if (section == ProtocolColumn) return QLatin1String(kProtocolCaption);
    if (section == SiteColumn) return QLatin1String(kSiteCaption);
    return {};
}
