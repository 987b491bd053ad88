/*
 * Fills the interface selector, keeps it in line with the machine's addresses, and reads both
 * selectors back when a scan starts. An interface entry carries its address in
 * kInterfaceAddressRole beside its visible text, and lookups of the chosen interface go by that
 * address. entryNamedByField turns a selection or typed text into a row; chosenProtocol and
 * chosenInterface build on it. When no row is found, the problem functions word the reason.
 */
#include "ui/SelectorChoices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>

#include <algorithm>

namespace {

// Stored as the address of the "all interfaces" entry, so that an empty address can mean "no
// entry"; chosenInterface turns it into an empty bind address.
const QString kEveryAddress = QStringLiteral("0.0.0.0");

struct Entry {
    QString text;
    QString address;
    // Compares text and address, so an interface renamed at the same address counts as a change in
    // followInterfaces.
    friend bool operator==(const Entry&, const Entry&) = default;
};

QList<Entry> entriesFor(const QList<InterfaceAddress>& addresses) {
    QList<Entry> entries{{everyInterfaceEntryText(), kEveryAddress}};
    for (const InterfaceAddress& address : addresses) entries.push_back({interfaceEntryText(address), address.address});
    return entries;
}

QList<Entry> entriesOf(const QComboBox& selector) {
    QList<Entry> entries;
    for (int row = 0; row < selector.count(); ++row)
        entries.push_back({selector.itemText(row), interfaceAddressOf(selector, row)});
    return entries;
}

// The drop-down list is wide enough to show every entry whole, though the
// field keeps its designed width.
void fitDropDown(QComboBox& selector) {
    const QFontMetrics metrics(selector.font());
    int longest = 0;
    for (int row = 0; row < selector.count(); ++row) longest = std::max(longest, metrics.horizontalAdvance(selector.itemText(row)));
    constexpr int kMargins = 24;  // the entries' own margins and a scroll bar
    selector.view()->setMinimumWidth(longest + kMargins);
}

// Clearing and refilling disturbs the selection and the field, so both callers set the current
// index afterwards.
void setEntries(QComboBox& selector, const QList<Entry>& entries) {
    selector.clear();
    for (const Entry& entry : entries) {
        selector.addItem(entry.text);
        selector.setItemData(selector.count() - 1, entry.address, kInterfaceAddressRole);
        selector.setItemData(selector.count() - 1, entry.address == kEveryAddress
                                                       ? QStringLiteral("0.0.0.0: listen and send on every interface")
                                                       : entry.address,
                             Qt::ToolTipRole);
    }
    fitDropDown(selector);
}

bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// "“foo”" with the typed text cut to a readable length.
QString quoted(const QString& typed) {
    // A text of 40 units is shown whole; one of 45 becomes its first 40 and an ellipsis.
    constexpr int kMostShown = 40;
    const QString text = typed.trimmed();
    return QStringLiteral("\u201c%1\u201d").arg(text.size() > kMostShown ? text.left(kMostShown) + u'\u2026' : text);
}

// The address of an entry's text, "10.66.1.1" of "10.66.1.1 (eth0)"; else the text.
QString addressPart(const QString& text) {
    const qsizetype space = text.indexOf(u' ');
    if (space > 0 && text.endsWith(u')') && text.mid(space + 1).startsWith(u'(')) return text.left(space);
    return text;
}

QString interfaceProblem(const QString& typed) {
    const QString text = addressPart(typed.trimmed());
    const QString choose = QStringLiteral("choose one of this machine's interfaces from the list, or all interfaces.");
    if (text.isEmpty()) return QStringLiteral("No network interface is chosen: ") + choose;
    const QHostAddress address(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return QStringLiteral("%1 is not an address of this machine (or its interface is down): ").arg(text) + choose;
    return QStringLiteral("%1 is not an IPv4 address of this machine: ").arg(quoted(text)) + choose;
}

}  // namespace

QString interfaceEntryText(const InterfaceAddress& address) {
    return address.interfaceName.isEmpty() ? address.address
                                           : QStringLiteral("%1 (%2)").arg(address.address, address.interfaceName);
}

QString everyInterfaceEntryText() { return QStringLiteral("all interfaces"); }

void fillInterfaceSelector(QComboBox& selector, const QList<InterfaceAddress>& addresses) {
    setEntries(selector, entriesFor(addresses));
    // Row 0 is the "all interfaces" entry, so a second row means row 1 is the first address, the
    // one firstInterfaceAddress returns.
    selector.setCurrentIndex(selector.count() > 1 ? 1 : 0);
}

QString firstInterfaceAddress(const QList<InterfaceAddress>& addresses) {
    return addresses.isEmpty() ? QString() : addresses.first().address;
}

bool followInterfaces(QComboBox& selector, const QList<InterfaceAddress>& addresses) {
    const QList<Entry> entries = entriesFor(addresses);
    // Leaving early keeps the selection, half-typed text and cursor untouched when the list is the
    // same.
    if (entries == entriesOf(selector)) return false;
    // The choice, the text and the cursor are read before setEntries, which would lose them.
    const QString chosen = interfaceAddressOf(selector, selector.currentIndex());
    const QString field = selector.currentText();
    QLineEdit* edit = selector.lineEdit();
    const int cursor = edit ? edit->cursorPosition() : 0;
    setEntries(selector, entries);
    int row = -1;
    // A selected entry is found again by address, so it survives a new interface name. With
    // nothing selected, the typed text selects an entry only if it matches one exactly.
    if (!chosen.isEmpty()) row = selector.findData(chosen, kInterfaceAddressRole);
    else row = selector.findText(field, Qt::MatchExactly | Qt::MatchCaseSensitive);
    selector.setCurrentIndex(row);
    // Setting the index to -1 does not keep the field's text, so it is put back with its cursor.
    if (row < 0 && edit) {
        edit->setText(field);
        edit->setCursorPosition(cursor);
    }
    return true;
}

QString interfaceAddressOf(const QComboBox& selector, int row) {
    if (row < 0 || row >= selector.count()) return {};
    return selector.itemData(row, kInterfaceAddressRole).toString();
}

int entryNamedByField(const QComboBox& selector) {
    if (selector.currentIndex() >= 0) return selector.currentIndex();
    const QString text = selector.currentText().trimmed();
    // Blank text stops here; otherwise it would match an entry that has no address in the second
    // loop.
    if (text.isEmpty()) return -1;
    for (int row = 0; row < selector.count(); ++row)
        if (sameText(selector.itemText(row), text)) return row;
    for (int row = 0; row < selector.count(); ++row)
        if (interfaceAddressOf(selector, row) == text) return row;
    return -1;
}

std::optional<ScanChoice> chosenProtocol(QComboBox& selector) {
    const int row = entryNamedByField(selector);
    if (row < 0) return std::nullopt;
    selector.setCurrentIndex(row);
    // An entry without item data counts as its own row number, so row 3 gives index 3.
    const QVariant index = selector.itemData(row);
    return ScanChoice::fromIndex(index.isValid() ? index.toInt() : row);
}

// An empty bindAddress string means every interface, while no value at all means the scan cannot
// start, so callers have to test for the value and not for emptiness. problem is filled only in
// the second case.
InterfaceChoice chosenInterface(QComboBox& selector) {
    const int row = entryNamedByField(selector);
    if (row < 0) return {std::nullopt, interfaceProblem(selector.currentText())};
    selector.setCurrentIndex(row);
    const QString address = interfaceAddressOf(selector, row);
    return {address == kEveryAddress ? QString() : address, {}};
}

// Text of spaces alone counts as no choice; anything else is quoted back trimmed and cut to a
// readable length.
QString protocolProblem(const QString& typed) {
    const QString choose = QStringLiteral("choose one from the protocol list.");
    if (typed.trimmed().isEmpty()) return QStringLiteral("No protocol is chosen: ") + choose;
    return QStringLiteral("No protocol is called %1: ").arg(quoted(typed)) + choose;
}
