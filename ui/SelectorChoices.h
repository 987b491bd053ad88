#pragma once
// What the two selectors hold and what a scan takes from them. The interface
// selector lists "all interfaces" and then each of the machine's addresses
// with its interface's name, "10.66.1.1 (eth0)"; a scan binds to the entry's
// address, never to its text. Either field also takes typed text: at a scan
// it names an entry by its text (or, for an interface, by its address), or
// the scan does not start and the user is told what is wrong.

#include "protocols/ScanChoice.h"
#include "scan/LocalAddresses.h"

#include <QList>
#include <QtCore/qnamespace.h>
#include <QString>

#include <optional>

class QComboBox;

// The model role of an interface entry's address ("0.0.0.0" for every interface).
inline constexpr int kInterfaceAddressRole = Qt::UserRole + 7;

// "10.66.1.1 (eth0)", or the address alone when the interface has no name.
QString interfaceEntryText(const InterfaceAddress& address);
// The entry that stands for every interface.
QString everyInterfaceEntryText();

// Fills an empty selector with "all interfaces" and `addresses` in their
// order, and selects the first address when there is one, else "all interfaces".
void fillInterfaceSelector(QComboBox& selector, const QList<InterfaceAddress>& addresses);
// The address a scan binds to from a selector just filled so: the first
// address; empty (every interface) when there is none.
QString firstInterfaceAddress(const QList<InterfaceAddress>& addresses);

// Brings the entries in line with `addresses`: an address that went leaves,
// one that came joins, in the system's order. The chosen entry stays chosen
// while its address is listed; when it leaves, its text stays in the field
// with no entry selected, as typed text would. False when nothing changed.
bool followInterfaces(QComboBox& selector, const QList<InterfaceAddress>& addresses);

// The address of entry `row` ("0.0.0.0" for every interface); empty for no entry.
QString interfaceAddressOf(const QComboBox& selector, int row);

// The entry the field names: the selected one, else the one whose text (or
// address, for the interface selector) the field holds, ignoring case and
// spaces around it; -1 when it names none.
int entryNamedByField(const QComboBox& selector);

// What a scan takes from the protocol selector: the named entry's protocol
// index (its item data), with that entry selected; none for text that names
// no entry.
std::optional<ScanChoice> chosenProtocol(QComboBox& selector);

// What a scan takes from the interface selector, with the named entry
// selected: the address to bind to (empty for every interface), or, for text
// that names no entry, why not.
struct InterfaceChoice {
    std::optional<QString> bindAddress;
    QString problem;
};
InterfaceChoice chosenInterface(QComboBox& selector);

// Why the protocol selector's `typed` text cannot be scanned.
QString protocolProblem(const QString& typed);
