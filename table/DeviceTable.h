#pragma once
// The device table: the one store of the rows a scan found and the model of the
// list view. The decoders' row changes are applied here, and only here: the
// own-address rule, the lookups and the order of rows. The order and the
// lookups are RowIndex's, rows added out of the views' sight HeldInsertions',
// the rounds that make a row gone SilentRounds', and the most rows it lists
// RowBound's.

#include "protocols/Protocol.h"
#include "table/HeldInsertions.h"
#include "table/KeyedRows.h"
#include "table/RowBound.h"
#include "table/RowIndex.h"
#include "table/SilentRounds.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class DeviceTable : public QAbstractTableModel {
    Q_OBJECT
public:
    // The Protocol column names the row's protocol; a list of one protocol hides it.
    // The Site column names the site of a remote row, "this computer" for the others.
    enum Column { IPColumn, HostNameColumn, MacAddressColumn, ExtraInfoColumn, ProtocolColumn, SiteColumn, ColumnCount };
    using LocalAddressQuery = std::function<QString()>;

    explicit DeviceTable(QObject* parent = nullptr);

    // Removes the rows of this computer's own scan; remote rows stay (see
    // addRemoteRow).
    void clear();
    // The rows in the table, including those added but not yet announced to
    // the views (see holdInsertions); rowCount() is what the views know of.
    int count() const { return static_cast<int>(index_.size()); }
    const DeviceRow& rowAt(int position) const { return slots_[index_.checkedSlotAt(std::size_t(position))]; }
    // The first row in display order whose IP text equals `ip`, or -1.
    int findRowByIP(const QString& ip) const { return index_.find(ip); }
    // The same among the rows of `protocol` alone.
    int findRowByIP(const QString& ip, int protocol) const;
    // Returns the position the new row took: after the rows of its IP text
    // whose protocol comes before or is its own, so the rows of one address
    // stay in catalogue order; -1 when the table is full (see setMaxRows).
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

    // The most rows listed (RowBound::kDefaultMaxRows unless set). A new row
    // past it is dropped and counted in rowsNotListed(), and the first one
    // dropped since clear() emits listFull(); listed rows are still updated,
    // confirmed and removed, and a removal makes room again. clear() resets
    // the count.
    void setMaxRows(int rows) { bound_.setMaxRows(rows); }
    int maxRows() const { return bound_.maxRows(); }
    qint64 rowsNotListed() const { return bound_.notListed(); }

    // Rounds of probes sent again: a row that three whole rounds (or as many
    // as set) went by without hearing from (its lastSeen before the start of
    // the round that many rounds back) is gone, until a datagram adds,
    // updates or confirms it again. A row that says how often its device
    // announces itself (announceIntervalMSecs) is gone only once as many of
    // its intervals went by silent too (SilentRounds). `now` is when the new round's probe
    // leaves. clear() ends the count of rounds, and so does setting another
    // number. The views hear of rows that turn gone or live again (GoneRole).
    void startRound(const QDateTime& now);
    bool isGone(int position) const { return isGone(rowAt(position)); }
    // How many rows are gone now.
    int goneCount() const;
    void setRoundsBeforeGone(int rounds);
    int roundsBeforeGone() const { return rounds_.roundsBeforeGone(); }
    // A model role: true for a gone row.
    static constexpr int GoneRole = Qt::UserRole + 1;

    // Rows another site's scanner reported (row.site set). They are listed,
    // filtered, sorted and acted on as the others, but the decoders' changes,
    // the rounds that make rows gone and clear() leave them alone: only these
    // calls change them. A stale one (row.stale) is greyed (StaleRole) and
    // its tooltip ends with what the stale note says of it.
    int addRemoteRow(DeviceRow row);
    // The position of the remote row equal to `row` in site, protocol and
    // texts, or -1.
    int findRemoteRow(const DeviceRow& row) const;
    // The row at `position` takes the texts, time, interface and staleness of
    // `row`, which has its site, IP and protocol.
    void replaceRemoteRow(int position, DeviceRow row);
    int remoteRowCount() const { return remoteRows_; }
    // Takes every remote row out, in one reset of the model.
    void removeRemoteRows();
    void setStaleNote(std::function<QString(const DeviceRow&)> note) { staleNote_ = std::move(note); }
    static constexpr int StaleRole = Qt::UserRole + 2;
    // The Site column's text of a local row.
    static QString localSiteText() { return QStringLiteral("this computer"); }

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
    void holdInsertions() { held_.hold(); }
    void announceInsertions();
    static constexpr std::size_t kMostRunsAnnouncedApart = HeldInsertions::kMostRunsAnnouncedApart;
    // The row the views know as `modelRow`: rowAt(modelRow) unless rows are held.
    const DeviceRow& modelRowAt(int modelRow) const;

    // Applies a decoder's change among the rows of the change's protocol:
    // nothing for a datagram of the machine's own address where the change
    // says so; else append, add or update by IP, add unless (IP, Extra Info)
    // is listed (confirming the listed row), remove that row, remove the
    // row of the IP whose host name the change names, add or update the row
    // of the change's key (a row whose IP changed is removed and added anew,
    // so the order holds), or remove the row of the key. A row added,
    // updated or confirmed takes the change's lastSeen, announce interval
    // and interface.
    void apply(RowChange change);

    // The notes of the protocols that make one of their keyed rows
    // (ProtocolRecord::rowsNote), in catalogue order; none empty.
    QStringList rowsNotes() const;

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
    // The first new row was dropped for want of room since the last clear().
    void listFull();
    // After the layoutChanged that announced held rows in one go: their
    // positions, ascending (each is where it is once all are in).
    void scatteredRowsInserted(const QList<int>& positions);

private:
    QVariant toolTip(const DeviceRow& row) const;
    // Keeps the remote rows or the local ones, in their order; the others go.
    // Inside a model reset.
    void keepRows(bool remote);
    bool isGone(const DeviceRow& row) const {
        return row.site.isEmpty() && rounds_.isGoneSince(row.lastSeenMSecs, row.announceIntervalMSecs);
    }
    // The row at `position` was heard again: it takes the time, announce
    // interval and interface of the change that heard it.
    void noteHeard(int position, DeviceRow& heard);
    // The position of the row of the protocol's key, or -1.
    int findKeyed(int protocol, const QString& key) const;
    void applyKeyed(RowChange& change);
    // The first row of the change's protocol, IP and Extra Info (its Extra
    // Info converted or not), or -1.
    int findListed(const RowChange& change) const;
    // The first row of `ip` that `matches` takes, or -1.
    template <typename Matches>
    int firstRowOf(const QString& ip, Matches matches) const;
    DeviceRow& slot(int position) { return slots_[index_.slotAt(std::size_t(position))]; }
    // addRow and updateRow on texts that move into the table.
    // `mergeable`: a row equal to a listed one may confirm it instead (see
    // setMergeRepeatedAnswers); a keyed row never does.
    int insertRow(DeviceRow&& row, bool mergeable = true);
    void replaceTexts(int position, DeviceRow&& texts);

    void announceHeldRows();
    void announceAsLayoutChange(const std::vector<std::size_t>& positions);

    // Rows live in stable slots, listed in display order by the index. A
    // QList grows a relocatable row's storage in place where it can (a
    // std::vector moves each row to new storage).
    QList<DeviceRow> slots_;
    std::vector<std::uint32_t> freeSlots_;
    RowIndex index_{slots_};
    HeldInsertions held_;
    KeyedRows keyed_;
    SilentRounds rounds_;
    RowBound bound_;
    LocalAddressQuery localAddress_;
    bool mergeRepeatedAnswers_ = false;
    int remoteRows_ = 0;
    std::function<QString(const DeviceRow&)> staleNote_;
};
