#pragma once
// The device table: the one store of the rows a scan found and the model of the
// list view. Rows stay in ascending order of their IP text (ipTextLess), so an
// add is a binary search. A lookup by an IPv4 text is a hash lookup of its
// first position, falling back to the search where changes since made that
// position unsure. The decoders' row changes are applied here, and only here:
// the own-address rule, the lookups and the order of rows.

#include "protocols/Protocol.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The order of the list: a locale-style comparison in which punctuation sorts
// before digits and digits before letters, character by character (so for IPv4
// texts 10.0.0.10 comes before 10.0.0.9). Different texts never compare equal.
bool ipTextLess(const QString& a, const QString& b);

class DeviceTable : public QAbstractTableModel {
    Q_OBJECT
public:
    // The Protocol column names the row's protocol; a list of one protocol hides it.
    enum Column { IPColumn, HostNameColumn, MacAddressColumn, ExtraInfoColumn, ProtocolColumn, ColumnCount };
    using LocalAddressQuery = std::function<QString()>;

    explicit DeviceTable(QObject* parent = nullptr);

    void clear();
    // The rows in the table, including those added but not yet announced to
    // the views (see holdInsertions); rowCount() is what the views know of.
    int count() const { return static_cast<int>(order_.size()); }
    const DeviceRow& rowAt(int position) const;
    // The first row in display order whose IP text equals `ip`, or -1.
    int findRowByIP(const QString& ip) const;
    // The same among the rows of `protocol` alone.
    int findRowByIP(const QString& ip, int protocol) const;
    // Returns the position the new row took: after the rows of its IP text
    // whose protocol comes before or is its own, so the rows of one address
    // stay in catalogue order.
    int addRow(const QString& ip, const QString& hostName, const QString& macAddress,
               const QString& extraInfo);
    int addRow(DeviceRow row);
    void updateRow(int position, const QString& hostName, const QString& macAddress,
                   const QString& extraInfo);
    void deleteRow(int position);
    // A datagram confirmed the row at `position` and left it as it was.
    void confirmRow(int position);

    // While set, addRow of a row equal in all four texts to a listed one
    // confirms that row instead of adding another, so probes sent again keep
    // one row per answering device.
    void setMergeRepeatedAnswers(bool merge) { mergeRepeatedAnswers_ = merge; }

    // Rounds of probes sent again: a row that three whole rounds went by
    // without hearing from (its lastSeen before the start of the round three
    // rounds back) is gone, until a datagram adds, updates or confirms it
    // again. `now` is when the new round's probe leaves. clear() ends the
    // count of rounds. The views hear of rows that turn gone or live again
    // (GoneRole).
    void startRound(const QDateTime& now);
    bool isGone(int position) const { return isGone(rowAt(position)); }
    static constexpr int kRoundsBeforeGone = 3;
    // A model role: true for a gone row.
    static constexpr int GoneRole = Qt::UserRole + 1;

    // Between holdInsertions() and announceInsertions(), added rows are in the
    // table at once (count, rowAt and lookups see them) while the model
    // tells its views of them only at announceInsertions(): one rowsInserted
    // per run of adjacent new rows, in ascending order. Rows that came in more
    // runs than kMostRunsAnnouncedApart (a burst in no particular order) are
    // announced as one layout change instead, in which persistent indexes
    // follow their rows, followed by scatteredRowsInserted: a proxy or view
    // then maps the table once rather than once a run. An update, delete,
    // confirmation or clear announces the rows held so far first, so that its
    // own signal names a position the views know. The scan engine holds the
    // rows of one turn of the event loop.
    void holdInsertions() { holding_ = true; }
    void announceInsertions();
    static constexpr std::size_t kMostRunsAnnouncedApart = 32;
    // The row the views know as `modelRow`: rowAt(modelRow) unless rows are held.
    const DeviceRow& modelRowAt(int modelRow) const;

    // Applies a decoder's change among the rows of the change's protocol:
    // nothing for a datagram of the machine's own address where the change
    // says so; else append, add or update by IP, add unless (IP, Extra Info)
    // is listed (confirming the listed row), remove that row, or remove the
    // row of the IP whose host name the change names. A row added, updated or
    // confirmed takes the change's lastSeen and interface.
    void apply(RowChange change);

    // "Last heard 2026-12-16 10:15:02 on interface 10.0.0.1" (local time), or
    // empty for a row that says nothing of it.
    static QString heardText(const DeviceRow& row);

    // True when `peerIP` is the machine's local address, asked afresh of the query.
    bool isOwnAddress(const QString& peerIP) const;
    void setLocalAddressQuery(LocalAddressQuery query) { localAddress_ = std::move(query); }

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The tooltip of every cell says when the row was last heard and on which
    // interface (see heardText).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void rowConfirmed(int position);
    // After the layoutChanged that announced held rows in one go: their
    // positions, ascending (each is where it is once all are in).
    void scatteredRowsInserted(const QList<int>& positions);

private:
    // An IPv4 text (digits and dots, at most 15 characters) packed into 60 bits,
    // four a character, so that comparing two packed keys gives the order of
    // ipTextLess. Any other text gets kUnpacked and is compared as text.
    using SortKey = std::uint64_t;
    static constexpr SortKey kUnpacked = ~SortKey{0};
    static SortKey sortKey(const QString& ip);
    // -1, 0, 1 for the text with key `a` against the row at position `b`.
    int compare(const QString& text, const SortKey& key, std::size_t position) const;
    // The first position whose row is not before (lower) or is after (upper) the text.
    std::size_t lowerBound(const QString& ip, const SortKey& key) const;
    std::size_t upperBound(const QString& ip, const SortKey& key) const;
    template <typename Before>
    std::size_t search(const QString& ip, const SortKey& key, Before before) const;

    bool isGone(const DeviceRow& row) const {
        return goneBeforeMSecs_ != 0 && row.lastSeenMSecs != 0 && row.lastSeenMSecs < goneBeforeMSecs_;
    }
    // The row at `position` was heard again: it takes the time and interface
    // of the change that heard it.
    void noteHeard(int position, qint64 lastSeenMSecs, QString&& interfaceAddress);
    // The first row of the change's protocol, IP and Extra Info (its Extra
    // Info converted or not), or -1.
    int findListed(const RowChange& change) const;
    // The first row of `ip` that `matches` takes, or -1.
    template <typename Matches>
    int firstRowOf(const QString& ip, Matches matches) const;
    DeviceRow& slot(int position) { return slots_[order_[static_cast<std::size_t>(position)]]; }
    // addRow and updateRow on texts that move into the table.
    int insertRow(DeviceRow&& row);
    void replaceTexts(int position, DeviceRow&& texts);

    // Rows added but not yet announced to the views (see holdInsertions).
    std::size_t unannouncedRows() const;
    void announceHeldRows();
    void announceAsLayoutChange(const std::vector<std::size_t>& positions);
    void forgetHeldRows();
    const std::vector<std::size_t>& waitingPositions() const;
    std::size_t positionOfModelRow(int row) const;

    // The lookup index of packed texts (see firstPositions_).
    void notePositionChanged(std::size_t position);
    void refreshFirstPositions() const;

    // Rows live in stable slots; order_ lists slot numbers in display order and
    // keys_ their packed sort keys, so an insert moves a few bytes a row instead
    // of four strings, and a search reads one contiguous array. A QList grows
    // a relocatable row's storage in place where it can (a std::vector moves
    // each row to new storage).
    QList<DeviceRow> slots_;
    std::vector<std::uint32_t> freeSlots_;
    std::vector<std::uint32_t> order_;
    std::vector<SortKey> keys_;
    std::size_t unpackedRows_ = 0;

    // Every listed packed key with its first position as of the last refresh,
    // so a key it lacks is not listed. An add or a delete at position p leaves
    // the rows before p where they were: stored positions below stableBelow_
    // are still right, the others are searched. The index is refreshed from
    // stableBelow_ on once the searches since the last refresh have cost about
    // as much as the refresh will.
    // Held rows' slots; their positions, ascending, once asked for (waiting_,
    // valid while waitingKnown_), of which those from waitingFrom_ on are not
    // yet announced.
    bool holding_ = false;
    std::vector<std::uint32_t> heldSlots_;
    mutable std::vector<std::size_t> waiting_;
    mutable bool waitingKnown_ = false;
    std::size_t waitingFrom_ = 0;

    static constexpr std::size_t kAllStable = ~std::size_t{0};
    mutable QHash<SortKey, std::uint32_t> firstPositions_;
    mutable std::size_t stableBelow_ = kAllStable;
    mutable std::size_t searchesSinceRefresh_ = 0;
    LocalAddressQuery localAddress_;
    bool mergeRepeatedAnswers_ = false;
    // The starts of the latest rounds, the newest last, and the time before
    // which a row's last hearing makes it gone (none while too few rounds ran).
    // Both in milliseconds since the epoch, as DeviceRow::lastSeenMSecs.
    std::vector<qint64> roundStarts_;
    qint64 goneBeforeMSecs_ = 0;
};
