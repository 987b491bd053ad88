// The texts of the window's status line: where a scan listens, its counts,
// and the hint for a scan that hears nothing.

#include "GuiTestMain.h"
#include "protocols/Catalogue.h"
#include "ui/StatusLine.h"

#include <QTest>

// Compares the status line's text functions with the exact wording a user sees, without opening a
// window or a socket. Most tests come in pairs: a function ending in _data fills a table, and Qt
// Test runs its partner once for each row, where QFETCH reads the columns by name. The rows set
// just the fields that matter to them and leave the others of ScanStatus, ScanCounts and
// QuietFacts at their defaults, so a changed default can change many results. Where several facts
// hold at once, the rows also fix which one is told.
class StatusLineTest : public QObject {
    Q_OBJECT
private slots:
    void listening_data();
    void listening();
    void counts_data();
    void counts();
    // Has no _data partner, so it runs once and makes its calls directly.
    void interfaceChoiceNotes();
    void fitsItsWidth_data();
    void fitsItsWidth();
    void hints_data();
    void hints();
    void failedScans_data();
    void failedScans();
    void listStates_data();
    void listStates();
};

// Lets the test tables store these types as column values. A new column type of the project's own
// needs the same.
Q_DECLARE_METATYPE(ScanStatus)
Q_DECLARE_METATYPE(ScanCounts)
Q_DECLARE_METATYPE(QuietFacts)
Q_DECLARE_METATYPE(ScanError::Kind)

void StatusLineTest::listening_data() {
    // Name and type of a column must match the QFETCH in listening(), and the values of a row
    // follow in the order of the columns.
    QTest::addColumn<QString>("label");
    QTest::addColumn<ScanStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("broadcast, every address")
        << QString("Art-Net DMX") << ScanStatus{.endpointOpen = true, .endpointPort = 6454, .interfaces = {"eth0", "eth1"}}
        << "Art-Net DMX: UDP port 6454 on every address (eth0, eth1)";
    // With a bind address the text ends in that address and "only"; the interface names are left
    // out.
    QTest::newRow("broadcast, one address")
        << QString("Tavelorn") << ScanStatus{.endpointOpen = true, .endpointPort = 30303, .bindAddress = "10.0.0.5", .interfaces = {"eth0"}}
        << "Tavelorn: UDP port 30303 on 10.0.0.5 only";
    QTest::newRow("multicast")
        << QString("NDI") << ScanStatus{.multicastOpen = true, .group = "224.0.0.251", .multicastPort = 5353, .interfaces = {"eth0", "wlan0"}}
        << "NDI: group 224.0.0.251 port 5353 on eth0, wlan0";
    // No interface is listed here, yet interfacesUp keeps its default, and the text speaks of a
    // missing join. The same state with interfacesUp set to 0, further down, is told as links
    // being down.
    QTest::newRow("multicast, no join")
        << QString("SAP-AES67") << ScanStatus{.multicastOpen = true, .group = "239.255.255.255", .multicastPort = 9875}
        << "SAP-AES67: group 239.255.255.255 port 9875, no interface joined";
    QTest::newRow("nothing open") << QString("IP Audio Module") << ScanStatus{} << "IP Audio Module: not listening";
    // A scan of all protocols is told by protocolsListening, without any single endpoint or group
    // being open.
    QTest::newRow("every protocol")
        << QString("All protocols") << ScanStatus{.interfaces = {"eth0", "eth1"}, .protocolsListening = kProtocolCount}
        << "All protocols: every protocol's port (eth0, eth1)";
    // The total comes from kProtocolCount, so the row survives a new protocol. It needs more than
    // 5 protocols to be a partial case.
    QTest::newRow("every protocol but a held port's")
        << QString("All protocols") << ScanStatus{.interfaces = {"eth0"}, .protocolsListening = 5}
        << QString("All protocols: 5 of %1 protocols' ports (eth0)").arg(kProtocolCount);
    // Every link went down under an open scan.
    QTest::newRow("broadcast, every link down")
        << QString("Art-Net DMX") << ScanStatus{.endpointOpen = true, .endpointPort = 6454, .interfacesUp = 0}
        << "Art-Net DMX: UDP port 6454 on every address, but every link is down (no IPv4 interface is up)";
    QTest::newRow("multicast, every link down")
        << QString("NDI") << ScanStatus{.multicastOpen = true, .group = "224.0.0.251", .multicastPort = 5353, .interfacesUp = 0}
        << "NDI: group 224.0.0.251 port 5353, but every link is down (no IPv4 interface is up)";
    QTest::newRow("every protocol, every link down")
        << QString("All protocols") << ScanStatus{.interfacesUp = 0, .protocolsListening = kProtocolCount}
        << "All protocols: every protocol's port, but every link is down (no IPv4 interface is up)";
    // Two interfaces are up but none has a carrier: the names stay in the text, and the reason in
    // brackets differs from the one for interfacesUp = 0.
    QTest::newRow("broadcast, every cable out")
        << QString("Art-Net DMX") << ScanStatus{.endpointOpen = true, .endpointPort = 6454, .interfaces = {"eth0"}, .interfacesUp = 2, .linksUp = 0}
        << "Art-Net DMX: UDP port 6454 on every address (eth0), but every link is down (no carrier)";
    // Without an open socket the state of the links adds nothing to the text.
    QTest::newRow("nothing open, no link up") << QString("Tavelorn") << ScanStatus{.interfacesUp = 0} << "Tavelorn: not listening";
}

void StatusLineTest::listening() {
    QFETCH(QString, label);
    QFETCH(ScanStatus, status);
    QFETCH(QString, text);
    QCOMPARE(listeningText(label, status), text);
}

void StatusLineTest::counts_data() {
    QTest::addColumn<ScanCounts>("counts");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet") << ScanCounts{} << "0 rows, 0 datagrams";
    QTest::newRow("one of each") << ScanCounts{.shownRows = 1, .totalRows = 1, .datagrams = 1} << "1 row, 1 datagram";
    QTest::newRow("filtered") << ScanCounts{.shownRows = 3, .totalRows = 300, .filtered = true, .datagrams = 512} << "3 of 300 rows, 512 datagrams";
    // The noun follows the total, not the rows shown: 0 of 1 gives "row", while 3 of 300 gives
    // "rows".
    QTest::newRow("filter keeps none") << ScanCounts{.shownRows = 0, .totalRows = 1, .filtered = true, .datagrams = 1} << "0 of 1 row, 1 datagram";
    // The two drop counters are told apart, and one that is zero is left out, as the filtered
    // list-full row below shows with engineDrops alone.
    QTest::newRow("drops") << ScanCounts{.shownRows = 20000, .totalRows = 20000, .datagrams = 20100, .kernelDrops = 7, .engineDrops = 2}
                           << "20000 rows, 20100 datagrams, 7 dropped by the system, 2 dropped by the scanner";
    // Thousands separators belong to the list-full sentence only: the same 200000 is written plain
    // in the counts and as 200,000 behind them.
    QTest::newRow("list full") << ScanCounts{.shownRows = 200000, .totalRows = 200000, .datagrams = 201234, .maxRows = 200000, .rowsNotListed = 1234}
                               << "200000 rows, 201234 datagrams. List full at 200,000 rows: 1,234 devices not listed";
    QTest::newRow("list full, filtered, with drops")
        << ScanCounts{.shownRows = 2, .totalRows = 20, .filtered = true, .datagrams = 22, .engineDrops = 1, .maxRows = 20, .rowsNotListed = 1}
        << "2 of 20 rows, 22 datagrams, 1 dropped by the scanner. List full at 20 rows: 1 device not listed";
    // Gone rows stand between rows and datagrams and are not subtracted: 40 rows with 12 gone
    // still reads "40 rows".
    QTest::newRow("gone rows") << ScanCounts{.shownRows = 40, .totalRows = 40, .datagrams = 300, .goneRows = 12}
                               << "40 rows, 12 gone, 300 datagrams";
    QTest::newRow("gone rows, filtered") << ScanCounts{.shownRows = 3, .totalRows = 40, .filtered = true, .datagrams = 300, .goneRows = 1}
                                         << "3 of 40 rows, 1 gone, 300 datagrams";
    // Reaching maxRows is not enough for the list-full sentence; at least one device must have
    // been left out.
    QTest::newRow("at the bound, none dropped yet") << ScanCounts{.shownRows = 20, .totalRows = 20, .datagrams = 20, .maxRows = 20}
                                                    << "20 rows, 20 datagrams";
    QTest::newRow("a protocol's note on its rows")
        << ScanCounts{.shownRows = 2, .totalRows = 2, .datagrams = 6, .notes = {"2 grandmasters in domain 0"}}
        << "2 rows, 6 datagrams. 2 grandmasters in domain 0";
}

void StatusLineTest::counts() {
    QFETCH(ScanCounts, counts);
    QFETCH(QString, text);
    QCOMPARE(countsText(counts), text);
}

void StatusLineTest::interfaceChoiceNotes() {
    // The note needs both a scan of all protocols and a chosen address. The two calls below take
    // away one of these each and get an empty string.
    QCOMPARE(interfaceChoiceNote(ScanChoice::all(), "10.66.1.1"),
             QStringLiteral("The interface choice 10.66.1.1 applies to IP Audio Module and Tavelorn only; the other "
                            "protocols use every interface."));
    QCOMPARE(interfaceChoiceNote(ScanChoice::all(), QString()), QString());
    QCOMPARE(interfaceChoiceNote(ScanChoice::one(Protocol::Tavelorn), "10.66.1.1"), QString());
}

void StatusLineTest::fitsItsWidth_data() {
    QTest::addColumn<int>("width");       // in units of the width of the whole line; 0: just the counts
    // Picks which of the checks in fitsItsWidth() apply to the row; a word that matches none of
    // them would leave just the width check.
    QTest::addColumn<QString>("shown");   // "whole", "where cut", "all cut"
    QTest::newRow("room for all") << 100 << "whole";
    QTest::newRow("less room") << 70 << "where cut";
    QTest::newRow("room for the counts alone") << 0 << "all cut";
}

void StatusLineTest::fitsItsWidth() {
    QFETCH(int, width);
    QFETCH(QString, shown);
    // Widths are measured with the same metrics that fitStatusLine gets, so no pixel count is
    // written down that would depend on the installed fonts.
    const QFontMetrics metrics(QFont(QStringLiteral("Tahoma"), 9));
    const QString where = QStringLiteral("Art-Net DMX: UDP port 6454 on every address (eth0, eth1, eth2, eth3)");
    const QString counts = QStringLiteral("2953 rows, 12 gone, 40213 datagrams");
    const QString whole = where + QStringLiteral(" \u2014 ") + counts;
    // Multiplied before dividing, as 70 / 100 alone would be 0 in whole numbers. A whole line of
    // 600 pixels and a width of 70 give 420 pixels.
    const int pixels = width == 0 ? metrics.horizontalAdvance(counts) : metrics.horizontalAdvance(whole) * width / 100;
    const QString text = fitStatusLine(where, counts, metrics, pixels);
    // Holds for every row, however the text was shortened.
    QVERIFY2(metrics.horizontalAdvance(text) <= pixels, qPrintable(text));
    if (shown == "whole") QCOMPARE(text, whole);
    if (shown == "where cut") {
        // With less room only the place is shortened; the counts stay complete behind the dash.
        QVERIFY2(text.endsWith(QStringLiteral("\u2026 \u2014 ") + counts), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("Art-Net DMX: UDP port")));
        // Cut where a word ends.
        const QString kept = text.left(text.indexOf(u'\u2026'));
        // The space makes sure that no word is split: "Art-Net DMX: UDP port 6454" passes, but
        // "Art-Net DMX: UDP port 64" fails, because a 5 follows it.
        QVERIFY2(where.startsWith(kept + u' '), qPrintable(kept));
    }
    if (shown == "all cut") {
        QVERIFY2(text.endsWith(u'\u2026'), qPrintable(text));
        // Without its ellipsis the text must be a beginning of the whole line. So at this width
        // the line is cut from its end, counts included, and does not shrink to the counts alone.
        QVERIFY(whole.startsWith(text.chopped(1)));
    }
}

void StatusLineTest::hints_data() {
    QTest::addColumn<QuietFacts>("facts");
    QTest::addColumn<QString>("hint");
    // A holder is a pid and a program name, which the hint shows the other way round.
    const std::vector<PortHolder> holder{{4711, "lab_udp"}};
    QTest::newRow("port held, program known")
        << QuietFacts{.portRefused = true, .port = 30718, .holders = holder, .interfacesUp = 1}
        << "UDP port 30718 is held by lab_udp (pid 4711), which does not share it; close it and press Discover... again.";
    // The port is refused but holders is empty, so the hint has to do without name and pid.
    QTest::newRow("port held, program not shown")
        << QuietFacts{.portRefused = true, .port = 6454, .interfacesUp = 1}
        << "UDP port 6454 is held by another program that does not share it; close it and press Discover... again.";
    // A held port explains more than a missing network does.
    QTest::newRow("port held without network") << QuietFacts{.portRefused = true, .port = 6454, .holders = holder, .interfacesUp = 0}
        << "UDP port 6454 is held by lab_udp (pid 4711), which does not share it; close it and press Discover... again.";
    QTest::newRow("loopback only") << QuietFacts{.port = 30718, .interfacesUp = 0}
        << "No IPv4 network interface is up (only loopback): connect a cable or join a network, then press Discover... again.";
    // Unlike the row above, interfaces are up here and just the links are missing, which gets its
    // own wording but the same advice.
    QTest::newRow("every cable out") << QuietFacts{.port = 30718, .interfacesUp = 2, .linksUp = 0}
        << "Every network link is down (no interface has a carrier): connect a cable or join a network, then press Discover... again.";
    // Each refused join brings its interface and the system's reason in one string. The hint names
    // the group once and joins the strings with semicolons.
    QTest::newRow("join refused")
        << QuietFacts{.port = 5353, .interfacesUp = 2, .refusedJoins = {"eth0: No buffer space available", "eth1: No buffer space available"}, .group = "224.0.0.251"}
        << "The system refused to join group 224.0.0.251 on eth0: No buffer space available; eth1: No buffer space available.";
    // Listening on one address of several is itself taken as the cause, so the firewall advice is
    // not given.
    QTest::newRow("one address chosen") << QuietFacts{.port = 30303, .interfacesUp = 2, .chosenAddress = "10.0.0.5", .quietSeconds = 5}
        << "Nothing heard for 5 s on 10.0.0.5, the only address listened on: choose all interfaces to listen on every interface.";
    QTest::newRow("nothing the machine can tell") << QuietFacts{.port = 6454, .interfacesUp = 1, .quietSeconds = 8}
        << "Nothing heard for 8 s: check that a firewall lets UDP port 6454 in and that the devices are on this network, not another VLAN.";
}

void StatusLineTest::hints() {
    QFETCH(QuietFacts, facts);
    QFETCH(QString, hint);
    QCOMPARE(quietHint(facts), hint);
    // Only the last case is one the machine cannot tell.
    QCOMPARE(knownCause(facts).isEmpty(), hint.contains(QStringLiteral("firewall")));
}

void StatusLineTest::failedScans_data() {
    QTest::addColumn<QString>("error");
    // Tells what the error text already explains. The facts alone can't show that, so rows with
    // equal facts and another kind get different hints.
    QTest::addColumn<ScanError::Kind>("kind");
    QTest::addColumn<QuietFacts>("facts");
    QTest::addColumn<QString>("hint");
    // Ends in a full stop, unlike the shorter errors below. The hint must not double it, and must
    // add one where it is missing.
    const QString refused = QStringLiteral("Could not bind socket. Address and port are already in use.");
    const std::vector<PortHolder> holder{{4711, "lab_udp"}};
    // The error names the holder: it is not told twice.
    QTest::newRow("port held, named by the error")
        << refused + " UDP port 6454 is held by lab_udp (pid 4711)." << ScanError::Kind::PortHeld << QuietFacts{.portRefused = true, .port = 6454, .holders = holder, .interfacesUp = 1}
        << "The scan failed: " + refused + " UDP port 6454 is held by lab_udp (pid 4711). Close it and press Discover... again.";
    // Same facts as the row above, but the kind is System: nothing says that the error named the
    // holder, so the full cause follows it.
    QTest::newRow("port held, the error without the holder")
        << refused << ScanError::Kind::System << QuietFacts{.portRefused = true, .port = 6454, .holders = holder, .interfacesUp = 1}
        << "The scan failed: " + refused + " UDP port 6454 is held by lab_udp (pid 4711), which does not share it; close it and press Discover... again.";
    // The error gives the cause, so only the advice is added, now as a sentence of its own with a
    // capital letter.
    QTest::newRow("no interface, said by the error")
        << "No IPv4 network interface is up (Network is unreachable)" << ScanError::Kind::NoInterfaceUp << QuietFacts{.port = 30718, .interfacesUp = 0}
        << "The scan failed: No IPv4 network interface is up (Network is unreachable). Connect a cable or join a network, then press Discover... again.";
    // Here the kind does not vouch for the error text, and the cause is put before the advice.
    QTest::newRow("no interface, another error")
        << "Network is unreachable" << ScanError::Kind::System << QuietFacts{.port = 30718, .interfacesUp = 0}
        << "The scan failed: Network is unreachable. No IPv4 network interface is up (only loopback): connect a cable or join a network, then press Discover... again.";
    // Even with its own kind, a refused join gets the cause added, since the error text names
    // neither the group nor the interface.
    QTest::newRow("refused join")
        << "No buffer space available" << ScanError::Kind::JoinRefused << QuietFacts{.port = 5353, .interfacesUp = 1, .refusedJoins = {"eth0: No buffer space available"}, .group = "224.0.0.251"}
        << "The scan failed: No buffer space available. The system refused to join group 224.0.0.251 on eth0: No buffer space available.";
    // The firewall advice for a quiet network stays away: a scan that failed has not listened, so
    // the hint is just the error.
    QTest::newRow("no known cause") << "Permission denied" << ScanError::Kind::System << QuietFacts{.port = 6454, .interfacesUp = 1}
        << "The scan failed: Permission denied.";
}

void StatusLineTest::failedScans() {
    QFETCH(QString, error);
    QFETCH(ScanError::Kind, kind);
    QFETCH(QuietFacts, facts);
    QFETCH(QString, hint);
    // The kind travels inside the ScanError next to its text; failedScanHint gets no other sign of
    // it.
    QCOMPARE(failedScanHint(ScanError(error, kind), facts), hint);
}

// What the list tells beyond its counts: rows new since the user looked, and
// the list held against an inventory on the line below, before any hint.
void StatusLineTest::listStates_data() {
    QTest::addColumn<int>("newRows");
    // The order is that of the arguments of inventorySummaryText, while the sentence begins with
    // the present count: 145, 142, 3, 2 reads "142 of 145 expected present, 3 missing, 2 not in
    // the inventory".
    QTest::addColumn<QList<int>>("inventory");  // expected, present, missing, not in it; empty: none open
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("line");
    // Nothing new, no inventory and no hint must give empty strings, not a "0 new".
    QTest::newRow("nothing to tell") << 0 << QList<int>{} << "" << "" << "";
    QTest::newRow("new rows, a hint") << 2 << QList<int>{} << "Nothing heard." << "2 new" << "Nothing heard.";
    QTest::newRow("inventory") << 0 << QList<int>{145, 142, 3, 2} << "" << ""
                               << "142 of 145 expected present, 3 missing, 2 not in the inventory";
    // The summary comes first and gets a full stop only because a hint follows; in the row above
    // it ends without one. Zero counts are still written out.
    QTest::newRow("inventory and a hint") << 1 << QList<int>{3, 3, 0, 0} << "The scan failed." << "1 new"
                                          << "3 of 3 expected present, 0 missing, 0 not in the inventory. The scan failed.";
}

void StatusLineTest::listStates() {
    QFETCH(int, newRows);
    QFETCH(QList<int>, inventory);
    QFETCH(QString, hint);
    QFETCH(QString, counts);
    QFETCH(QString, line);
    const QString summary =
        inventory.isEmpty() ? QString() : inventorySummaryText(inventory[0], inventory[1], inventory[2], inventory[3]);
    // The new rows go with the counts and the summary with the hint, so the two texts are checked
    // apart. With an empty summary the hint has to come through unchanged.
    QCOMPARE(newRowsText(newRows), counts);
    QCOMPARE(summaryAndHint(summary, hint), line);
}

LUMIVESTA_GUI_TEST_MAIN(StatusLineTest)
#include "StatusLineTest.moc"
