#include "ui/DeviceListProxy.h"

#include "core/VisibleText.h"
#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "ui/PlainText.h"

#include <optional>

namespace {

// A dotted IPv4 text of four decimal octets, as the decoders write peers.
std::optional<quint32> parseIPv4(const QString& text) {
    quint32 address = 0;
    int octets = 0;
    int value = -1;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            value = (value < 0 ? 0 : value * 10) + (c.unicode() - u'0');
            if (value > 255) return std::nullopt;
        } else if (c == u'.' && value >= 0 && octets < 3) {
            address = address << 8 | quint32(value);
            ++octets;
            value = -1;
        } else {
            return std::nullopt;
        }
    }
    if (octets != 3 || value < 0) return std::nullopt;
    return address << 8 | quint32(value);
}

// Known values before unknown ones; known by `less`, unknown by `fallback`.
template <typename T, typename Fallback>
bool knownFirst(const std::optional<T>& a, const std::optional<T>& b, Fallback fallback) {
    if (a && b) return *a < *b;
    if (a || b) return bool(a);
    return fallback();
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The run of digits at `i` without its leading zeros; `i` moves past it.
QStringView digitRunAt(QStringView text, qsizetype& i) {
    const qsizetype start = i;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    qsizetype first = start;
    while (first + 1 < i && text[first] == u'0') ++first;
    return text.sliced(first, i - first);
}

// Two runs of digits by the numbers they spell, however long.
int compareNumbers(QStringView a, QStringView b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            if (const int order = compareNumbers(digitRunAt(a, i), digitRunAt(b, j))) return order < 0;
            continue;
        }
        const char32_t x = QChar::toCaseFolded(a[i].unicode()), y = QChar::toCaseFolded(b[j].unicode());
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Equal by these rules ("a01", "A1"): any fixed order will do.
    return a < b;
}

bool ipAddressLess(const QString& a, const QString& b) {
    return knownFirst(parseIPv4(a), parseIPv4(b), [&] { return ipTextLess(a, b); });
}

bool macAddressLess(const QString& a, const QString& b) {
    return knownFirst(parseMacAddress(a), parseMacAddress(b), [&] {
        if (a.isEmpty() != b.isEmpty()) return b.isEmpty();
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

DeviceListProxy::DeviceListProxy(DeviceTable& table, QObject* parent)
    : QSortFilterProxyModel(parent), table_(table) {
    setDynamicSortFilter(true);
    setSourceModel(&table_);
}

void DeviceListProxy::setFilterText(const QString& text) {
    if (text == filterText_) return;
    filterText_ = text;
    filterMatcher_.setPattern(text);
    // The list writes MAC addresses with hyphens; one typed with colons finds them.
    macMatcher_.setPattern(text.contains(u':') ? QString(text).replace(u':', u'-') : QString());
    invalidateRowsFilter();
}

void DeviceListProxy::setVendorRegistry(std::shared_ptr<const VendorRegistry> registry) {
    vendors_ = std::move(registry);
    if (rowCount() > 0)
        emit dataChanged(index(0, DeviceTable::MacAddressColumn),
                         index(rowCount() - 1, DeviceTable::MacAddressColumn), {Qt::ToolTipRole});
}

int DeviceListProxy::tableRow(int proxyRow) const {
    if (proxyRow < 0 || proxyRow >= rowCount()) return -1;
    return mapToSource(index(proxyRow, 0)).row();
}

std::vector<DeviceRow> DeviceListProxy::shownRows() const {
    std::vector<DeviceRow> rows;
    rows.reserve(std::size_t(rowCount()));
    for (int row = 0; row < rowCount(); ++row) rows.push_back(table_.rowAt(tableRow(row)));
    return rows;
}

QString DeviceListProxy::toolTipText(const QModelIndex& index) const {
    // The maker in the MAC Address cell, when the device was heard elsewhere.
    QStringList lines;
    if (index.column() == DeviceTable::MacAddressColumn) {
        static const VendorRegistry none;
        lines << describeMaker(vendors_ ? *vendors_ : none, table_.modelRowAt(mapToSource(index).row()).macAddress);
    } else {
        lines << QSortFilterProxyModel::data(index, Qt::ToolTipRole).toString();
    }
    if (index.data(DeviceTable::GoneRole).toBool())
        lines << QStringLiteral("Greyed: not heard for three rounds of \"Keep discovering\"; "
                                "shown as before once the device answers again");
    lines.removeAll(QString());
    return lines.join(u'\n');
}

QVariant DeviceListProxy::data(const QModelIndex& index, int role) const {
    switch (role) {
    case Qt::DisplayRole: return escapeControlCharacters(QSortFilterProxyModel::data(index, role).toString());
    case PlainToolTipRole: return toolTipText(index);
    case Qt::ToolTipRole: {
        // The table's own tooltip (when the device was heard) is plain already.
        if (index.column() != DeviceTable::MacAddressColumn && !index.data(DeviceTable::GoneRole).toBool())
            return QSortFilterProxyModel::data(index, role);
        const QString tip = toolTipText(index);
        return tip.isEmpty() ? QVariant() : QVariant(plainToolTip(tip));
    }
    default: return QSortFilterProxyModel::data(index, role);
    }
}

bool DeviceListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (filterText_.isEmpty()) return true;
    const DeviceRow& row = table_.modelRowAt(sourceRow);
    for (const QString* text : {&row.ip, &row.hostName, &row.macAddress, &row.extraInfo, &row.site})
        if (filterMatcher_.indexIn(*text) >= 0) return true;
    if (!macMatcher_.pattern().isEmpty() && macMatcher_.indexIn(row.macAddress) >= 0) return true;
    // The label is read where the catalogue keeps it: no text is made per row.
    return row.protocol >= 0 && row.protocol < kProtocolCount &&
           filterMatcher_.indexIn(QStringView(protocolRecord(row.protocol).label)) >= 0;
}

bool DeviceListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const DeviceRow& a = table_.modelRowAt(left.row());
    const DeviceRow& b = table_.modelRowAt(right.row());
    switch (left.column()) {
    case DeviceTable::IPColumn: return ipAddressLess(a.ip, b.ip);
    case DeviceTable::MacAddressColumn: return macAddressLess(a.macAddress, b.macAddress);
    case DeviceTable::HostNameColumn: return naturalLess(a.hostName, b.hostName);
    case DeviceTable::ProtocolColumn: return naturalLess(listedProtocolLabel(a.protocol), listedProtocolLabel(b.protocol));
    case DeviceTable::SiteColumn: return naturalLess(a.site, b.site);
    default: return naturalLess(a.extraInfo, b.extraInfo);
    }
}
