#include "ui/StatusLine.h"

#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"
#include "table/RowBound.h"

namespace {

// Exactly 1 takes the singular, so zero gives "0 rows". Digits are not grouped: 1234 gives "1234
// rows".
QString count(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Brings its own leading space and brackets, so callers append it unconditionally and an empty
// list leaves no trace.
QString interfaceList(const QStringList& interfaces) {
    return interfaces.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(interfaces.join(QStringLiteral(", ")));
}

}  // namespace

QString listeningText(const QString& protocolLabel, const ScanStatus& facts) {
    QString where;
    if (facts.protocolsListening >= 0)
        where = (facts.protocolsListening == kProtocolCount
                     ? QStringLiteral("every protocol's port")
                     : QStringLiteral("%1 of %2 protocols' ports").arg(facts.protocolsListening).arg(kProtocolCount)) +
                interfaceList(facts.interfaces);
    else if (facts.endpointOpen && !facts.bindAddress.isEmpty())
        where = QStringLiteral("UDP port %1 on %2 only").arg(facts.endpointPort).arg(facts.bindAddress);
    else if (facts.endpointOpen)
        where = QStringLiteral("UDP port %1 on every address").arg(facts.endpointPort) + interfaceList(facts.interfaces);
    else if (facts.multicastOpen)
        where = QStringLiteral("group %1 port %2").arg(facts.group).arg(facts.multicastPort) +
                (facts.interfaces.isEmpty() ? QStringLiteral(", no interface joined")
                                            : QStringLiteral(" on ") + facts.interfaces.join(QStringLiteral(", ")));
    else
        where = QStringLiteral("not listening");
    // Listening on interfaces that are all down hears nothing: the rows grey
    // one by one while the scan itself looks as it did.
    const bool listening = facts.protocolsListening > 0 || facts.endpointOpen || facts.multicastOpen;
    if (listening && (facts.interfacesUp == 0 || facts.linksUp == 0)) {
        if (facts.protocolsListening < 0 && !facts.endpointOpen)
            where = QStringLiteral("group %1 port %2").arg(facts.group).arg(facts.multicastPort);
        where += facts.interfacesUp == 0 ? QStringLiteral(", but every link is down (no IPv4 interface is up)")
                                         : QStringLiteral(", but every link is down (no carrier)");
    }
    return protocolLabel + QStringLiteral(": ") + where;
}

QString interfaceChoiceNote(ScanChoice choice, const QString& bindAddress) {
    if (!choice.isAll() || bindAddress.isEmpty()) return {};
    QStringList choosing;
    for (const int protocol : kProtocolIndexes)
        if (protocolRecord(protocol).usesInterfaceChoice) choosing << protocolLabel(protocol);
    if (choosing.isEmpty()) return {};
    const QString last = choosing.takeLast();
    const QString names = choosing.isEmpty() ? last : choosing.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("The interface choice %1 applies to %2 only; the other protocols use every interface.")
        .arg(bindAddress, names);
}

QString fitStatusLine(const QString& where, const QString& counts, const QFontMetrics& metrics, int width) {
    const QString tail = QStringLiteral(" \u2014 ") + counts;
    const QString whole = where + tail;
    if (metrics.horizontalAdvance(whole) <= width) return whole;
    const int room = width - metrics.horizontalAdvance(tail);
    // Too little room for a readable start: the whole line is cut instead.
    const int leastStart = metrics.horizontalAdvance(where.left(8) + u'\u2026');
    if (room >= leastStart) {
        // Cut between words where one ends in the room: "… on…", not "… 10.77.…".
        const QString cut = metrics.elidedText(where, Qt::ElideRight, room);
        const qsizetype space = cut.chopped(1).lastIndexOf(u' ');
        return (space >= 8 ? cut.left(space) + u'\u2026' : cut) + tail;
    }
    return metrics.elidedText(whole, Qt::ElideRight, width);
}

QString countsText(const ScanCounts& counts) {
    QString text = counts.filtered ? QStringLiteral("%1 of %2").arg(counts.shownRows).arg(count(counts.totalRows, "row", "rows"))
                                   : count(counts.totalRows, "row", "rows");
    if (counts.goneRows > 0) text += QStringLiteral(", %1 gone").arg(counts.goneRows);
    text += QStringLiteral(", ") + count(counts.datagrams, "datagram", "datagrams");
    if (counts.kernelDrops > 0) text += QStringLiteral(", %1 dropped by the system").arg(counts.kernelDrops);
    if (counts.engineDrops > 0) text += QStringLiteral(", %1 dropped by the scanner").arg(counts.engineDrops);
    if (counts.rowsNotListed > 0) text += QStringLiteral(". ") + listFullText(counts.maxRows, counts.rowsNotListed);
    for (const QString& note : counts.notes) text += QStringLiteral(". ") + note;
    return text;
}

QString knownCause(const QuietFacts& facts) {
    if (facts.portRefused) {
        const QString who = describePortHolders(facts.holders);
        return who.isEmpty()
                   ? QStringLiteral("UDP port %1 is held by another program that does not share it; close it and "
                                    "press Discover... again.").arg(facts.port)
                   : QStringLiteral("UDP port %1 is held by %2, which does not share it; close it and press "
                                    "Discover... again.").arg(facts.port).arg(who);
    }
    if (facts.interfacesUp == 0)
        return QStringLiteral("No IPv4 network interface is up (only loopback): connect a cable or join a network, "
                              "then press Discover... again.");
    if (facts.linksUp == 0)
        return QStringLiteral("Every network link is down (no interface has a carrier): connect a cable or join a "
                              "network, then press Discover... again.");
    if (!facts.refusedJoins.isEmpty())
        return QStringLiteral("The system refused to join group %1 on %2.")
            .arg(facts.group, facts.refusedJoins.join(QStringLiteral("; ")));
    if (!facts.chosenAddress.isEmpty())
        return QStringLiteral("Nothing heard for %1 s on %2, the only address listened on: choose all interfaces "
                              "to listen on every interface.").arg(facts.quietSeconds).arg(facts.chosenAddress);
    return {};
}

QString quietHint(const QuietFacts& facts) {
    if (QString cause = knownCause(facts); !cause.isEmpty()) return cause;
    return QStringLiteral("Nothing heard for %1 s: check that a firewall lets UDP port %2 in and that the devices "
                          "are on this network, not another VLAN.").arg(facts.quietSeconds).arg(facts.port);
}

QString failedScanHint(const ScanError& error, const QuietFacts& facts) {
    QString text = QStringLiteral("The scan failed: ") + error.message().trimmed();
    // Another sentence may follow, so the message gets a full stop unless it has one: "Bind
    // failed" becomes "The scan failed: Bind failed."
    if (!text.endsWith(u'.')) text += u'.';
    switch (error.kind()) {
    // Returns before knownCause, which could name the holder a second time.
    case ScanError::Kind::PortHeld:
        // The error names who holds the port.
        return text + QStringLiteral(" Close it and press Discover... again.");
    case ScanError::Kind::NoInterfaceUp:
        // Returns early only when the facts agree that no interface is up; otherwise knownCause
        // looks for another reason.
        if (facts.interfacesUp == 0)
            return text + QStringLiteral(" Connect a cable or join a network, then press Discover... again.");
        break;
    default:
        break;
    }
    const QString cause = knownCause(facts);
    return cause.isEmpty() ? text : text + u' ' + cause;
}

QString inventorySummaryText(int expected, int present, int missing, int notInInventory) {
    return QStringLiteral("%1 of %2 expected present, %3 missing, %4 not in the inventory")
        .arg(present).arg(expected).arg(missing).arg(notInInventory);
}

QString newRowsText(int newRows) { return newRows > 0 ? QStringLiteral("%1 new").arg(newRows) : QString(); }

QString summaryAndHint(const QString& inventorySummary, const QString& hint) {
    if (inventorySummary.isEmpty() || hint.isEmpty()) return inventorySummary + hint;
    return inventorySummary + QStringLiteral(". ") + hint;
}
