#include "ui/DeviceListProxy.h"

#include "core/VisibleText.h"
#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "ui/MissingRowsModel.h"
#include "ui/PlainText.h"

#include <QColor>
#include <QConcatenateTablesProxyModel>
#include <QFont>

#include <optional>

namespace {

// A dotted IPv4 text of four decimal octets, as the decoders write peers.
std::optional<quint32> parseIPv4(const QString& text) {
    quint32 address = 0;
    int octets = 0;
    // -1 means that the current octet has no digit yet, which is how "1..2" and a trailing dot are
    // told from a zero octet.
    int value = -1;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            value = (value < 0 ? 0 : value * 10) + (c.unicode() - u'0');
            // Checked after each digit, so value never passes 2559 and cannot overflow, however
            // long the text.
            if (value > 255) return std::nullopt;
        } else if (c == u'.' && value >= 0 && octets < 3) {
            address = address << 8 | quint32(value);
            ++octets;
            value = -1;
        } else {
            return std::nullopt;
        }
    }
    // Only a dot counts an octet, so a full address arrives here with three counted and the fourth
    // still in value.
    if (octets != 3 || value < 0) return std::nullopt;
    return address << 8 | quint32(value);
}

// Known values before unknown ones; known by `less`, unknown by `fallback`.
template <typename T, typename Fallback>
bool knownFirst(const std::optional<T>& a, const std::optional<T>& b, Fallback fallback) {
    if (a && b) return *a < *b;
    // Exactly one is known here: a sorts first if it is the known one. Answering both argument
    // orders consistently keeps the ordering valid for sorting.
    if (a || b) return bool(a);
    return fallback();
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The run of digits at `i` without its leading zeros; `i` moves past it.
QStringView digitRunAt(QStringView text, qsizetype& i) {
    const qsizetype start = i;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    // Stops before the last digit, so "000" becomes "0" rather than an empty run.
    qsizetype first = start;
    while (first + 1 < i && text[first] == u'0') ++first;
    return text.sliced(first, i - first);
}

// Two runs of digits by the numbers they spell, however long.
int compareNumbers(QStringView a, QStringView b) {
    // Without leading zeros the longer run is the larger number, and runs of equal length order as
    // text. No conversion takes place, so long runs cannot overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            // For "Camera 2" and "Camera 10" the runs are "2" and "10", and the shorter is less.
            // Equal numbers ("01" and "1") leave both positions past their runs and the comparison
            // goes on.
            if (const int order = compareNumbers(digitRunAt(a, i), digitRunAt(b, j))) return order < 0;
            continue;
        }
        const char32_t x = QChar::toCaseFolded(a[i].unicode()), y = QChar::toCaseFolded(b[j].unicode());
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    // At least one text is used up here, so the one with characters left is the longer and sorts
    // after its own prefix. Counting what remains, not whole lengths, keeps skipped leading zeros
    // out of it.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Equal by these rules ("a01", "A1"): any fixed order will do.
    return a < b;
}

bool ipAddressLess(const QString& a, const QString& b) {
    return knownFirst(parseIPv4(a), parseIPv4(b), [&] { return ipTextLess(a, b); });
}

bool macAddressLess(const QString& a, const QString& b) {
    return knownFirst(parseMacAddress(a), parseMacAddress(b), [&] {
        // When just one is empty, a comes first only if b is the empty one, which puts empty texts
        // last.
        if (a.isEmpty() != b.isEmpty()) return b.isEmpty();
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

DeviceListProxy::DeviceListProxy(DeviceTable& table, QObject* parent)
    : QSortFilterProxyModel(parent), table_(table) {
    // Rows are filtered and sorted again as the table changes, not only when the user asks. The
    // table is held by reference and must outlive this proxy.
    setDynamicSortFilter(true);
    setSourceModel(&table_);
}

void DeviceListProxy::setFilterText(const QString& text) {
    if (text == filter_.text()) return;
    filter_.setText(text);
    invalidateRowsFilter();
}

void DeviceListProxy::setVendorRegistry(std::shared_ptr<const VendorRegistry> registry) {
    vendors_ = std::move(registry);
    // An empty list has no last row to name. Only the tooltip role is announced, since no
    // displayed text or order depends on the registry.
    if (rowCount() > 0)
        emit dataChanged(index(0, DeviceTable::MacAddressColumn),
                         index(rowCount() - 1, DeviceTable::MacAddressColumn), {Qt::ToolTipRole});
}

int DeviceListProxy::tableRow(int proxyRow) const {
    if (proxyRow < 0 || proxyRow >= rowCount()) return -1;
    const int sourceRow = mapToSource(index(proxyRow, 0)).row();
    return sourceRow < table_.rowCount() ? sourceRow : -1;
}

int DeviceListProxy::listRow(int tableRow) const {
    // The table's rows come first in the source, before any missing ones.
    if (tableRow < 0 || tableRow >= table_.rowCount()) return -1;
    return mapFromSource(sourceModel()->index(tableRow, 0)).row();
}

std::vector<DeviceRow> DeviceListProxy::shownRows(std::vector<RowState>* states) const {
    std::vector<DeviceRow> rows;
    rows.reserve(std::size_t(rowCount()));
    for (int row = 0; row < rowCount(); ++row) {
        const int sourceRow = mapToSource(index(row, 0)).row();
        rows.push_back(sourceRowAt(sourceRow));
        if (states) states->push_back(stateOfSourceRow(sourceRow));
    }
    return rows;
}

void DeviceListProxy::setMissingRows(MissingRowsModel* missing) {
    if (missing == missing_) return;
    missing_ = missing;
    QConcatenateTablesProxyModel* before = withMissing_;
    withMissing_ = nullptr;
    if (missing) {
        withMissing_ = new QConcatenateTablesProxyModel(this);
        withMissing_->addSourceModel(&table_);
        withMissing_->addSourceModel(missing);
    }
    setSourceModel(withMissing_ ? static_cast<QAbstractItemModel*>(withMissing_) : &table_);
    delete before;
}

void DeviceListProxy::setNewRowTest(std::function<QString(const DeviceRow&)> whyNew) {
    whyNew_ = std::move(whyNew);
    statesChanged();
}

void DeviceListProxy::statesChanged() {
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {StateRole, Qt::FontRole, Qt::ForegroundRole, Qt::ToolTipRole, PlainToolTipRole});
}

const DeviceRow& DeviceListProxy::sourceRowAt(int sourceRow) const {
    const int tableRows = table_.rowCount();
    return sourceRow < tableRows || !missing_ ? table_.modelRowAt(sourceRow) : missing_->rowAt(sourceRow - tableRows);
}

RowState DeviceListProxy::stateOfSourceRow(int sourceRow) const {
    if (sourceRow >= table_.rowCount()) return RowState::Missing;
    if (table_.index(sourceRow, 0).data(DeviceTable::GoneRole).toBool()) return RowState::Gone;
    if (!whyNew(sourceRow).isEmpty()) return RowState::New;
    return RowState::Present;
}

QString DeviceListProxy::whyNew(int sourceRow) const {
    return whyNew_ && sourceRow < table_.rowCount() ? whyNew_(table_.modelRowAt(sourceRow)) : QString();
}

QString DeviceListProxy::toolTipText(const QModelIndex& index) const {
    // The maker in the MAC Address cell, when the device was heard elsewhere.
    QStringList lines;
    const int sourceRow = mapToSource(index).row();
    const RowState state = stateOfSourceRow(sourceRow);
    if (index.column() == DeviceTable::MacAddressColumn && state != RowState::Missing) {
        static const VendorRegistry none;
        lines << describeMaker(vendors_ ? *vendors_ : none, sourceRowAt(sourceRow).macAddress);
    } else {
        lines << QSortFilterProxyModel::data(index, Qt::ToolTipRole).toString();
    }
    if (state == RowState::Gone)
        lines << QStringLiteral("Greyed: not heard for %1 rounds of \"Keep discovering\"; "
                                "shown as before once the device answers again")
                     .arg(table_.roundsBeforeGone());
    if (state == RowState::New) lines << whyNew(sourceRow);
    lines.removeAll(QString());
    return lines.join(u'\n');
}

QVariant DeviceListProxy::data(const QModelIndex& index, int role) const {
    switch (role) {
    case Qt::DisplayRole: return escapeControlCharacters(QSortFilterProxyModel::data(index, role).toString());
    case PlainToolTipRole: return toolTipText(index);
    case StateRole: return int(stateOfSourceRow(mapToSource(index).row()));
    case Qt::FontRole: {
        if (stateOfSourceRow(mapToSource(index).row()) != RowState::New) return {};
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::ForegroundRole:
        return stateOfSourceRow(mapToSource(index).row()) == RowState::Missing ? QVariant(QColor(200, 0, 0)) : QVariant();
    case Qt::ToolTipRole: {
        // The table's own tooltip (when the device was heard) is plain already.
        const RowState state = stateOfSourceRow(mapToSource(index).row());
        if (index.column() != DeviceTable::MacAddressColumn && state != RowState::Gone && state != RowState::New)
            return QSortFilterProxyModel::data(index, role);
        const QString tip = toolTipText(index);
        return tip.isEmpty() ? QVariant() : QVariant(plainToolTip(tip));
    }
    default: return QSortFilterProxyModel::data(index, role);
    }
}

bool DeviceListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (filter_.text().isEmpty()) return true;
    const DeviceRow& row = sourceRowAt(sourceRow);
    return filter_.accepts(row, row.protocol);
}

bool DeviceListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const DeviceRow& a = sourceRowAt(left.row());
    const DeviceRow& b = sourceRowAt(right.row());
    switch (left.column()) {
    case DeviceTable::IPColumn: return ipAddressLess(a.ip, b.ip);
    case DeviceTable::MacAddressColumn: return macAddressLess(a.macAddress, b.macAddress);
    case DeviceTable::HostNameColumn: return naturalLess(a.hostName, b.hostName);
    case DeviceTable::ProtocolColumn: return naturalLess(listedProtocolLabel(a.protocol), listedProtocolLabel(b.protocol));
    case DeviceTable::SiteColumn: return naturalLess(a.site, b.site);
    default: return naturalLess(a.extraInfo, b.extraInfo);
    }
}
