#pragma once
// The device table: the one store of the rows a scan found and the model of the
// list view. Rows stay in ascending order of their IP text (ipTextLess), so an
// add is a binary search. A lookup by an IPv4 text is a hash lookup of its
// first position, falling back to the search where changes since made that
// position unsure.

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct DeviceRow {
    QString ip;
    QString hostName;
    QString macAddress;
    QString extraInfo;
};

// The order of the list: a locale-style comparison in which punctuation sorts
// before digits and digits before letters, character by character (so for IPv4
// texts 10.0.0.10 comes before 10.0.0.9). Different texts never compare equal.
bool ipTextLess(const QString& a, const QString& b);

class DeviceTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IPColumn, HostNameColumn, MacAddressColumn, ExtraInfoColumn, ColumnCount };
    using LocalAddressQuery = std::function<QString()>;

    explicit DeviceTable(QObject* parent = nullptr);

    void Clear();
    int RowCount() const { return static_cast<int>(order_.size()); }
    const DeviceRow& RowAt(int position) const;
    // The first row in display order whose IP text equals `ip`, or -1.
    int FindRowByIP(const QString& ip) const;
    // Returns the position the new row took.
    int AddRow(const QString& ip, const QString& hostName, const QString& macAddress,
               const QString& extraInfo);
    void UpdateRow(int position, const QString& hostName, const QString& macAddress,
                   const QString& extraInfo);
    void DeleteRow(int position);
    // A datagram confirmed the row at `position` and left it as it was.
    void confirmRow(int position) { emit rowConfirmed(position); }

    // While set, AddRow of a row equal in all four texts to a listed one
    // confirms that row instead of adding another, so probes sent again keep
    // one row per answering device.
    void setMergeRepeatedAnswers(bool merge) { mergeRepeatedAnswers_ = merge; }

    // Between holdInsertions() and announceInsertions(), added rows are in the
    // table at once (RowCount, RowAt and lookups see them) while the model
    // tells its views of them only at announceInsertions(): one rowsInserted
    // per run of adjacent new rows, in ascending order. An update, delete or
    // clear announces the rows held so far first. The scan engine holds the
    // rows of one turn of the event loop.
    void holdInsertions() { holding_ = true; }
    void announceInsertions();

    // True when `peerIP` is the machine's local address, asked afresh of the query.
    bool IsOwnAddress(const QString& peerIP) const;
    void setLocalAddressQuery(LocalAddressQuery query) { localAddress_ = std::move(query); }

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void rowConfirmed(int position);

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

    DeviceRow& slot(int position) { return slots_[order_[static_cast<std::size_t>(position)]]; }

    // Rows added but not yet announced to the views (see holdInsertions).
    std::size_t unannouncedRows() const;
    void announceHeldRows();
    const std::vector<std::size_t>& waitingPositions() const;
    std::size_t positionOfModelRow(int row) const;

    // The lookup index of packed texts (see firstPositions_).
    void notePositionChanged(std::size_t position);
    void refreshFirstPositions() const;

    // Rows live in stable slots; order_ lists slot numbers in display order and
    // keys_ their packed sort keys, so an insert moves a few bytes a row instead
    // of four strings, and a search reads one contiguous array.
    std::vector<DeviceRow> slots_;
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
};
