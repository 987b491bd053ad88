#pragma once
// The texts of the window's status line, as pure functions of what the scan
// and the list report: where the scan listens, how much it has seen, and, when
// it hears nothing, the likely cause where the machine can tell.

#include "scan/PortHolders.h"
#include "scan/ScanError.h"
#include "scan/ScanStatus.h"
#include "protocols/ScanChoice.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <vector>

// "Art-Net DMX: UDP port 6454 on every address (eth0, eth1)",
// "NDI: group 224.0.0.251 port 5353 on eth0", or "Tavelorn: UDP port 30303 on
// 10.0.0.5 only"; "…: not listening" when the scan left nothing open; "All
// protocols: every protocol's port (eth0)" or "…: 7 of 8 protocols' ports (eth0)";
// "Art-Net DMX: UDP port 6454 on every address, but every link is down (no IPv4
// interface is up)" while the scan listens and no interface is up, "…, but
// every link is down (no carrier)" while interfaces are up without a carrier.
// `status` tells where the latest scan (of `protocolLabel`) listens.
QString listeningText(const QString& protocolLabel, const ScanStatus& status);

// For a scan of every protocol on one chosen address: "The interface choice
// 10.66.1.1 applies to IP Audio Module and Tavelorn only; the other protocols
// use every interface.", naming the protocols that take the choice. Empty for
// a scan of one protocol or of every interface.
QString interfaceChoiceNote(ScanChoice choice, const QString& bindAddress);

// The status line as it fits in `width` pixels: `where` then " — " and
// `counts`; where the whole does not fit, `where` is cut with an ellipsis so
// the counts stay whole, and past that the whole line is.
QString fitStatusLine(const QString& where, const QString& counts, const QFontMetrics& metrics, int width);

struct ScanCounts {
    int shownRows = 0;
    int totalRows = 0;
    bool filtered = false;
    qint64 datagrams = 0;    // taken in since the scan started
    qint64 kernelDrops = 0;  // dropped by the system for want of buffer
    qint64 engineDrops = 0;  // taken in but lost before or in a decoder (a full queue, a fault)
    int maxRows = 0;           // the most rows the table lists
    qint64 rowsNotListed = 0;  // new rows it dropped past that bound
    int goneRows = 0;          // rows not heard for the rounds that make them gone (greyed)
    QStringList notes{};       // the protocols' notes on their rows ("2 grandmasters in domain 0")
};

// "12 rows, 40 datagrams", "3 of 12 rows, 40 datagrams" while a filter is on,
// "12 rows, 3 gone, 40 datagrams" while rows are greyed,
// with ", 7 dropped by the system" and ", 2 dropped by the scanner" when any were,
// and ". List full at 200,000 rows: 1,234 devices not listed" once the table
// dropped rows, and ". 2 grandmasters in domain 0" for each note.
QString countsText(const ScanCounts& counts);

// What is known when the scan has heard nothing for a while (or failed).
struct QuietFacts {
    bool portRefused = false;          // the scan could not take its port
    quint16 port = 0;                  // the port it listens on
    std::vector<PortHolder> holders{};   // who holds that port, where the system tells
    int interfacesUp = 0;              // IPv4 interfaces up, loopback aside; -1: not known
    int linksUp = -1;                  // of those, the ones with a carrier; -1: not known
    QStringList refusedJoins{};          // "eth1: No buffer space available", one per refused join
    QString group{};                     // the group of a multicast scan, else empty
    QString chosenAddress{};             // the one address the scan listens on, else empty
    int quietSeconds = 0;
};

// The likely cause of a quiet or failed scan that the machine can tell, in the
// order a user can tell them apart: the port held by another program, no
// network, a refused join, one interface chosen; empty when it cannot tell.
QString knownCause(const QuietFacts& facts);

// The known cause, or else what to check.
QString quietHint(const QuietFacts& facts);

// "The scan failed: <error>." with the known cause after it; where the error
// names that cause already (who holds the port, no interface up), only what
// to do follows.
QString failedScanHint(const ScanError& error, const QuietFacts& facts);

// How long a scan may hear nothing before the status line gives a hint.
inline constexpr int kQuietSecondsBeforeHint = 5;

// The list held against an inventory: "142 of 145 expected present, 3
// missing, 2 not in the inventory".
QString inventorySummaryText(int expected, int present, int missing, int notInInventory);

// The rows listed since the user last looked, for the counts: "2 new"; empty for none.
QString newRowsText(int newRows);

// The line below the status line: the inventory's summary, then the hint
// after ". "; either alone when the other is empty.
QString summaryAndHint(const QString& inventorySummary, const QString& hint);
