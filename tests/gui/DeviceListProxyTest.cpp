// The list's view of the device table: filter, sort by column, the way back to
// the table's row, and the maker tooltip of the MAC Address cell.

#include "GuiTestMain.h"
#include "table/DeviceTable.h"
#include "tests/support/VendorFixtures.h"
#include "ui/DeviceListProxy.h"
#include "ui/PlainText.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Puts a DeviceListProxy over a small DeviceTable and compares the rows it shows, their order and
// their tooltips with expected lists. Before each test, init builds the table, the proxy and a
// model tester on top of each other and then fills the table; cleanup takes them down in reverse.
// Filter and sort are set on the proxy, while rows are added, changed and deleted on the table, so
// the tests also cover how changes travel upward. Two further tests call the comparison functions
// directly with pairs of texts.
struct Row {
    const char* ip;
    const char* hostName;
    const char* mac;
    const char* extraInfo;
};

// Rows whose text order, numeric order and MAC order all differ.
const Row kRows[] = {
    {"10.0.0.9", "Stage Box 2", "00-d0-ef-00-00-02", "Firm:01.0a"},
    {"10.0.0.10", "stage box 10", "70-b3-d5-a1-2f-ff", "Firm: 258, OEM: 255"},
    {"10.0.0.100", "FOH Rack", "", "_ndi._tcp.local"},
    {"192.168.1.2", "Amp Room", "02-00-00-00-00-01", "L24"},
    {"10.0.1.1", "Monitor", "00-d0-ef-00-00-01", ""},
    {"fe80::1", "Link Local", "Camera 1", ""},
};

// Takes the base model class so that the table and the proxy can be read the same way and compared
// with each other.
QStringList column(const QAbstractItemModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, column).data().toString();
    return texts;
}

}  // namespace

class DeviceListProxyTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as each plain test, so no
    // filter, sort or added row carries over to the next one.
    void init() {
        table = std::make_unique<DeviceTable>();
        proxy = std::make_unique<DeviceListProxy>(*table);
        // Attached before the rows go in, so it also checks the insertion signals that reach it
        // through the proxy. In QtTest mode a broken model rule counts as a test failure.
        tester = std::make_unique<QAbstractItemModelTester>(proxy.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const Row& row : kRows) table->addRow(row.ip, row.hostName, row.mac, row.extraInfo);
    }
    void cleanup() {
        // The tester watches the proxy and the proxy reads the table, so each goes before the
        // object it depends on.
        tester.reset();
        proxy.reset();
        table.reset();
    }

    void keepsTheTableOrderUntilSorted();
    void filterKeepsRowsWithTheTextInAnyColumn_data();
    void filterKeepsRowsWithTheTextInAnyColumn();
    void filterFollowsRowsAddedRemovedAndChanged();
    void filterFindsTheProtocolAndMacAddressesTypedWithColons_data();
    void filterFindsTheProtocolAndMacAddressesTypedWithColons();
    void sortsEachColumnByItsOwnOrder_data();
    void sortsEachColumnByItsOwnOrder();
    void sortsByProtocolLabelNotByExtraInfo();
    void sortedAndFilteredRowsMapToTheirTableRows();
    void newRowsTakeTheirPlaceInTheChosenOrder();
    void heldRowsTakeTheirPlaceInTheChosenOrder_data();
    void heldRowsTakeTheirPlaceInTheChosenOrder();
    void orderOfAddressTexts_data();
    void orderOfAddressTexts();
    void orderOfNamesCountsNumbers_data();
    void orderOfNamesCountsNumbers();
    void macAddressTooltipNamesTheMaker();

private:
    // Members are destroyed in reverse order of declaration, so this order keeps the table alive
    // longest even if cleanup has not run.
    std::unique_ptr<DeviceTable> table;
    std::unique_ptr<DeviceListProxy> proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

void DeviceListProxyTest::keepsTheTableOrderUntilSorted() {
    QCOMPARE(proxy->rowCount(), 6);
    // -1 is the value a QSortFilterProxyModel reports while no sort column is chosen.
    QCOMPARE(proxy->sortColumn(), -1);
    for (int row = 0; row < table->rowCount(); ++row) {
        QCOMPARE(proxy->index(row, 0).data().toString(), table->rowAt(row).ip);
        QCOMPARE(proxy->tableRow(row), row);
    }
    // Rows outside the list map to -1 at both ends; 6 is one past the last row.
    QCOMPARE(proxy->tableRow(-1), -1);
    QCOMPARE(proxy->tableRow(6), -1);
    // The designed order is the table's IP text order: 10.0.0.10 before 10.0.0.9.
    QCOMPARE(column(*proxy, 0).mid(0, 3), (QStringList{"10.0.0.10", "10.0.0.100", "10.0.0.9"}));

    // Sorting and then asking for no column gives the table's order back.
    proxy->sort(1, Qt::AscendingOrder);
    QVERIFY(column(*proxy, 0) != column(*table, 0));
    proxy->sort(-1);
    QCOMPARE(column(*proxy, 0), column(*table, 0));
}

void DeviceListProxyTest::filterKeepsRowsWithTheTextInAnyColumn_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ips");
    QTest::newRow("empty keeps all") << QString() << QStringList{"10.0.0.10", "10.0.0.100", "10.0.0.9", "10.0.1.1", "192.168.1.2", "fe80::1"};
    QTest::newRow("IP part") << "10.0.0.1" << QStringList{"10.0.0.10", "10.0.0.100"};
    QTest::newRow("host name, other case") << "STAGE BOX" << QStringList{"10.0.0.10", "10.0.0.9"};
    QTest::newRow("MAC part") << "D0-EF" << QStringList{"10.0.0.9", "10.0.1.1"};
    QTest::newRow("extra info") << "oem" << QStringList{"10.0.0.10"};
    QTest::newRow("several columns") << "1" << QStringList{"10.0.0.10", "10.0.0.100", "10.0.0.9", "10.0.1.1", "192.168.1.2", "fe80::1"};
    QTest::newRow("no row") << "nothing like this" << QStringList{};
    // As a regular expression this would match every row; taken literally it matches none.
    QTest::newRow("not a pattern") << ".*" << QStringList{};
}

void DeviceListProxyTest::filterKeepsRowsWithTheTextInAnyColumn() {
    QFETCH(QString, text);
    QFETCH(QStringList, ips);
    proxy->setFilterText(text);
    QCOMPARE(proxy->filterText(), text);
    QCOMPARE(column(*proxy, 0), ips);
    QCOMPARE(table->rowCount(), 6);  // the table keeps every row
    // Clearing the text must bring back the hidden rows without the table being filled again.
    proxy->setFilterText(QString());
    QCOMPARE(proxy->rowCount(), 6);
}

void DeviceListProxyTest::filterFollowsRowsAddedRemovedAndChanged() {
    proxy->setFilterText(QStringLiteral("rack"));
    QCOMPARE(column(*proxy, 0), QStringList{"10.0.0.100"});
    table->addRow("10.0.0.50", "Rack 2", "", "");
    table->addRow("10.0.0.51", "Desk", "", "");
    QCOMPARE(column(*proxy, 0), (QStringList{"10.0.0.100", "10.0.0.50"}));
    // The row is looked up by IP because earlier insertions shift positions. The new host name
    // makes a hidden row match, so the filter has to be applied again on a change, not just on
    // insertion.
    table->updateRow(table->findRowByIP("10.0.0.51"), "Desk rack", "", "");
    QCOMPARE(column(*proxy, 0), (QStringList{"10.0.0.100", "10.0.0.50", "10.0.0.51"}));
    table->deleteRow(table->findRowByIP("10.0.0.100"));
    QCOMPARE(column(*proxy, 0), (QStringList{"10.0.0.50", "10.0.0.51"}));
    table->clear();
    QCOMPARE(proxy->rowCount(), 0);
}

void DeviceListProxyTest::sortsEachColumnByItsOwnOrder_data() {
    QTest::addColumn<int>("sortColumn");
    // The sort order travels as an int and is cast back to Qt::SortOrder in the test.
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("ips");
    QTest::newRow("IP numeric") << 0 << int(Qt::AscendingOrder)
                                << QStringList{"10.0.0.9", "10.0.0.10", "10.0.0.100", "10.0.1.1", "192.168.1.2", "fe80::1"};
    QTest::newRow("IP numeric, reversed") << 0 << int(Qt::DescendingOrder)
                                          << QStringList{"fe80::1", "192.168.1.2", "10.0.1.1", "10.0.0.100", "10.0.0.10", "10.0.0.9"};
    // Numbers inside names count as numbers; case does not count.
    QTest::newRow("host name") << 1 << int(Qt::AscendingOrder)
                               << QStringList{"192.168.1.2", "10.0.0.100", "fe80::1", "10.0.1.1", "10.0.0.9", "10.0.0.10"};
    // By the six octets; a text that is not an address after them, empty last.
    QTest::newRow("MAC bytes") << 2 << int(Qt::AscendingOrder)
                               << QStringList{"10.0.1.1", "10.0.0.9", "192.168.1.2", "10.0.0.10", "fe80::1", "10.0.0.100"};
    // A full mirror of the ascending row, so the empty MAC address that was last now comes first.
    QTest::newRow("MAC bytes, reversed") << 2 << int(Qt::DescendingOrder)
                                         << QStringList{"10.0.0.100", "fe80::1", "10.0.0.10", "192.168.1.2", "10.0.0.9", "10.0.1.1"};
    QTest::newRow("extra info") << 3 << int(Qt::AscendingOrder)
                                << QStringList{"10.0.1.1", "fe80::1", "10.0.0.100", "10.0.0.10", "10.0.0.9", "192.168.1.2"};
}

void DeviceListProxyTest::sortsEachColumnByItsOwnOrder() {
    QFETCH(int, sortColumn);
    QFETCH(int, order);
    QFETCH(QStringList, ips);
    proxy->sort(sortColumn, Qt::SortOrder(order));
    QCOMPARE(column(*proxy, 0), ips);
}

// A list of every protocol: the Protocol column sorts by the label it shows,
// whatever the Extra Info says (here its order interleaves the protocols), and
// rows of one protocol keep the table's order among themselves.
void DeviceListProxyTest::filterFindsTheProtocolAndMacAddressesTypedWithColons_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ips");
    // None of the texts in the matching rows contains this; they are found through the label of
    // their protocol, number 6.
    QTest::newRow("protocol, other case") << "art-net" << QStringList{"10.2.0.1", "10.2.0.3"};
    QTest::newRow("protocol's second word") << "advertisement" << QStringList{"10.2.0.2"};
    // The table holds this address with dashes and in lower case, so both the colons and the case
    // have to be bridged for a match.
    QTest::newRow("MAC with colons") << "00:D0:EF" << QStringList{"10.2.0.1", "10.2.0.2"};
    QTest::newRow("whole MAC with colons") << "00:d0:ef:00:00:02" << QStringList{"10.2.0.2"};
    // Found in the Extra Info "starts 10:00". Had the colon been turned into a dash for every
    // column, this row would be lost.
    QTest::newRow("colons elsewhere stay as typed") << "10:00" << QStringList{"10.2.0.3"};
    // This is the label of protocol 1, which no row of this test has.
    QTest::newRow("no protocol named") << "tavelorn" << QStringList{};
}

void DeviceListProxyTest::filterFindsTheProtocolAndMacAddressesTypedWithColons() {
    QFETCH(QString, text);
    QFETCH(QStringList, ips);
    // Replaces the six rows from init. The fifth value of each DeviceRow below is the protocol
    // number, which selects the label shown.
    table->clear();
    table->addRow(DeviceRow{"10.2.0.1", "Node", "00-d0-ef-00-00-01", "Firm: 1", 6});
    table->addRow(DeviceRow{"10.2.0.2", "Studio", "00-d0-ef-00-00-02", "", 7});
    table->addRow(DeviceRow{"10.2.0.3", "Desk", "", "starts 10:00", 6});
    proxy->setFilterText(text);
    QCOMPARE(column(*proxy, 0), ips);
}

void DeviceListProxyTest::sortsByProtocolLabelNotByExtraInfo() {
    table->clear();
    // The protocols repeat as 7, 1, 2 while the Extra Info runs from a to f, so sorting by the
    // wrong column would give a visibly different list.
    const struct {
        const char* ip;
        const char* extraInfo;
        int protocol;
    } rows[] = {
        {"10.1.0.1", "a", 7}, {"10.1.0.2", "b", 1}, {"10.1.0.3", "c", 2},
        {"10.1.0.4", "d", 7}, {"10.1.0.5", "e", 1}, {"10.1.0.6", "f", 2},
    };
    for (const auto& row : rows)
        table->addRow(DeviceRow{row.ip, "", "", row.extraInfo, row.protocol});
    proxy->sort(DeviceTable::ProtocolColumn, Qt::AscendingOrder);
    QCOMPARE(column(*proxy, DeviceTable::ProtocolColumn),
             (QStringList{"LiveWire Advertisement", "LiveWire Advertisement", "NDI", "NDI", "Tavelorn", "Tavelorn"}));
    QCOMPARE(column(*proxy, 0), (QStringList{"10.1.0.1", "10.1.0.4", "10.1.0.3", "10.1.0.6", "10.1.0.2", "10.1.0.5"}));
    proxy->sort(DeviceTable::ProtocolColumn, Qt::DescendingOrder);
    QCOMPARE(column(*proxy, DeviceTable::ProtocolColumn),
             (QStringList{"Tavelorn", "Tavelorn", "NDI", "NDI", "LiveWire Advertisement", "LiveWire Advertisement"}));
}

void DeviceListProxyTest::sortedAndFilteredRowsMapToTheirTableRows() {
    proxy->setFilterText(QStringLiteral("10.0."));
    proxy->sort(0, Qt::DescendingOrder);
    QCOMPARE(column(*proxy, 0), (QStringList{"10.0.1.1", "10.0.0.100", "10.0.0.10", "10.0.0.9"}));
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const int tableRow = proxy->tableRow(row);
        QCOMPARE(table->rowAt(tableRow).ip, proxy->index(row, 0).data().toString());
        QCOMPARE(table->rowAt(tableRow).hostName, proxy->index(row, 1).data().toString());
    }
    const std::vector<DeviceRow> shown = proxy->shownRows();
    QCOMPARE(int(shown.size()), 4);
    QCOMPARE(shown.front().hostName, QStringLiteral("Monitor"));
    QCOMPARE(shown.back().hostName, QStringLiteral("Stage Box 2"));
}

void DeviceListProxyTest::newRowsTakeTheirPlaceInTheChosenOrder() {
    proxy->sort(0, Qt::AscendingOrder);
    proxy->setFilterText(QStringLiteral("10.0.0."));
    table->addRow("10.0.0.11", "new", "", "");
    table->addRow("10.0.0.1", "first", "", "");
    table->addRow("172.16.0.1", "filtered out", "", "");
    QCOMPARE(column(*proxy, 0), (QStringList{"10.0.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.11", "10.0.0.100"}));
}

// Rows held for one turn and announced in a few runs (a rowsInserted each,
// while later rows are still held) or in many (one layout change): sorted and
// filtered as if added one at a time.
void DeviceListProxyTest::heldRowsTakeTheirPlaceInTheChosenOrder_data() {
    QTest::addColumn<int>("held");
    QTest::newRow("a few runs") << 3;
    // One above the limit taken from the table, so this row still tests the single layout change
    // if the limit is altered.
    QTest::newRow("many runs") << int(DeviceTable::kMostRunsAnnouncedApart) + 1;
}

void DeviceListProxyTest::heldRowsTakeTheirPlaceInTheChosenOrder() {
    QFETCH(int, held);
    proxy->sort(DeviceTable::HostNameColumn, Qt::AscendingOrder);
    proxy->setFilterText(QStringLiteral("o"));
    // Each held row right after a listed one, so each is a run of its own;
    // names that sort among the listed ones ("Amp Room" ... "Stage Box 2").
    for (int i = 0; i <= held; ++i) table->addRow(QStringLiteral("172.16.%1.1").arg(i), QStringLiteral("Node %1").arg(i), "", "");
    // The names are used in turn, and the " #i" added to each keeps them distinct however many
    // rows are held.
    const QStringList names{"Monitor 2", "FOH Rack 0", "Link Local 3", "Amp Room 1", "Stage Box 3", "Zone"};
    // Watches the table rather than the proxy, since the table chooses between separate insertions
    // and one layout change.
    QSignalSpy layoutChanged(table.get(), &QAbstractItemModel::layoutChanged);
    table->holdInsertions();
    // Added from the highest address down, so the table cannot rely on held rows arriving in its
    // own order.
    for (int i = held - 1; i >= 0; --i)
        table->addRow(QStringLiteral("172.16.%1.2").arg(i), names[i % names.size()] + QStringLiteral(" #%1").arg(i), "", "");
    // Has no "o" in its name, so the filter must drop it. By address it falls among the 10.0.0
    // rows, away from the other held rows, and so adds a run of its own.
    table->addRow("10.0.0.55", "left aside", "", "");
    table->announceInsertions();
    // The held rows and the one left aside make held + 1 runs: 3 held give 4. Above the limit
    // exactly one layoutChanged is expected, otherwise none.
    QCOMPARE(layoutChanged.count(), held + 1 > int(DeviceTable::kMostRunsAnnouncedApart) ? 1 : 0);

    // Built from the table's final content, so it covers the rows of init, the listed nodes and
    // the held ones. Looking at the host name alone is enough for the Extra Info texts: the rows
    // with an "o" there have one in their name too.
    QStringList expected;
    for (int position = 0; position < table->count(); ++position)
        if (table->rowAt(position).hostName.contains(u'o', Qt::CaseInsensitive)) expected << table->rowAt(position).hostName;
    // std::sort does not keep equal elements in order, so the expected list is well defined only
    // because all host names differ.
    std::sort(expected.begin(), expected.end(), naturalLess);
    QCOMPARE(column(*proxy, DeviceTable::HostNameColumn), expected);
    // The texts could be right while the row mapping is stale after the announcement, so every
    // shown row is also traced back to the table.
    for (int row = 0; row < proxy->rowCount(); ++row)
        QCOMPARE(table->rowAt(proxy->tableRow(row)).hostName, proxy->index(row, DeviceTable::HostNameColumn).data().toString());
}

void DeviceListProxyTest::orderOfAddressTexts_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("ipLess");
    QTest::addColumn<bool>("macLess");
    // ipAddressLess compares the octets as numbers, 9 before 10. To macAddressLess neither text is
    // an address, and as plain text "9" does not come before "1".
    QTest::newRow("last octet") << "10.0.0.9" << "10.0.0.10" << true << false;
    QTest::newRow("first octet") << "9.255.255.255" << "10.0.0.0" << true << false;
    QTest::newRow("equal") << "10.0.0.1" << "10.0.0.1" << false << false;
    QTest::newRow("IPv4 before other text") << "255.255.255.255" << "::1" << true << true;
    // 256 is no octet, so the first text counts as plain text and sorts after the real address
    // 10.0.0.1.
    QTest::newRow("octet over 255 is text") << "10.0.0.256" << "10.0.0.1" << false << false;
    // Separator and case do not matter to macAddressLess, which decides by the last octet, 02
    // before 10. To ipAddressLess both are plain text, where ":" sorts after "-".
    QTest::newRow("MAC octets, any writing") << "00:D0:EF:00:00:02" << "00-d0-ef-00-00-10" << false << true;
    QTest::newRow("MAC before other text") << "ff-ff-ff-ff-ff-ff" << "Camera 1" << false << true;
    // macAddressLess puts empty texts last, while ipAddressLess does not put the other text ahead
    // of an empty one.
    QTest::newRow("text before empty") << "Camera 1" << "" << false << true;
}

void DeviceListProxyTest::orderOfAddressTexts() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, ipLess);
    QFETCH(bool, macLess);
    QCOMPARE(ipAddressLess(a, b), ipLess);
    QCOMPARE(macAddressLess(a, b), macLess);
    // Where a comes before b, the opposite must be false, or a sort using these functions would
    // have no defined result.
    if (ipLess) QVERIFY(!ipAddressLess(b, a));
    if (macLess) QVERIFY(!macAddressLess(b, a));
}

void DeviceListProxyTest::orderOfNamesCountsNumbers_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("numbers by value") << "Camera 2" << "Camera 10";
    QTest::newRow("case ignored") << "amp" << "BOX";
    QTest::newRow("prefix first") << "Stage" << "Stage 1";
    // The digits count by value, so 007 is 7 and comes before 8.
    QTest::newRow("leading zeros") << "Ch 007" << "Ch 8";
    // Both numbers are too large for a 64-bit integer, so parsing them into one would overflow and
    // lose the order.
    QTest::newRow("beyond 64 bits") << "n99999999999999999999" << "n100000000000000000000";
    QTest::newRow("empty first") << "" << "a";
    // Names that differ only in case still get a fixed order, so their places do not depend on the
    // order they arrived in.
    QTest::newRow("equal but for case, fixed") << "DESK" << "desk";
}

void DeviceListProxyTest::orderOfNamesCountsNumbers() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QVERIFY(naturalLess(a, b));
    QVERIFY(!naturalLess(b, a));
    // A text must not come before itself: std::sort, which heldRowsTakeTheirPlaceInTheChosenOrder
    // calls with naturalLess, requires that.
    QVERIFY(!naturalLess(a, a));
}

void DeviceListProxyTest::macAddressTooltipNamesTheMaker() {
    // Finds the row by its IP on every call instead of by a fixed position, so it can be used
    // after sorting as well.
    const auto tooltipOf = [&](const char* ip) {
        const QModelIndexList found = proxy->match(proxy->index(0, 0), Qt::DisplayRole, QString::fromLatin1(ip), 1,
                                                   Qt::MatchExactly);
        // A missing row gives a valid text rather than an empty QVariant, so that the checks for
        // no tooltip fail instead of passing by accident.
        return found.isEmpty() ? QVariant(QStringLiteral("row missing"))
                               : proxy->index(found.first().row(), DeviceTable::MacAddressColumn).data(Qt::ToolTipRole);
    };
    // Tooltips are plain text (PlainTextTest shows what that renders as).
    // Without a registry only a locally administered address is told.
    QCOMPARE(tooltipOf("192.168.1.2").toString(), plainToolTip("Locally administered address"));
    // The bit 0x02 in the first octet marks a locally administered address: 02 has it and 00 does
    // not. Without a registry there is nothing to tell about this one.
    QVERIFY(!tooltipOf("10.0.0.9").isValid());

    auto registry = std::make_shared<VendorRegistry>();
    registry->addCsv(fixtures::kVendorLargeBlocks);
    registry->addCsv(fixtures::kVendorMediumBlocks);
    registry->addCsv(fixtures::kVendorSmallBlocks);
    // Created before the registry is set, since a spy records only the signals sent after it
    // exists.
    QSignalSpy changed(proxy.get(), &QAbstractItemModel::dataChanged);
    proxy->setVendorRegistry(registry);
    // One signal for the whole change, not one for each of the six rows.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(tooltipOf("10.0.0.9").toString(), plainToolTip("Example Consoles"));
    QCOMPARE(tooltipOf("10.0.0.10").toString(), plainToolTip("Small Block Lighting"));
    // Still recognised from the address itself when a registry is present.
    QCOMPARE(tooltipOf("192.168.1.2").toString(), plainToolTip("Locally administered address"));
    QVERIFY(!tooltipOf("10.0.0.100").isValid());  // no MAC address
    QVERIFY(!tooltipOf("fe80::1").isValid());     // not a MAC address
    // Other cells carry no tooltip.
    QVERIFY(!proxy->index(0, 1).data(Qt::ToolTipRole).isValid());

    // Sorted, the tooltip still belongs to the row it is shown on.
    proxy->sort(2, Qt::DescendingOrder);
    // Sorting moved this row from position 0 to position 2, behind the empty MAC address and
    // "Camera 1".
    QCOMPARE(tooltipOf("10.0.0.10").toString(), plainToolTip("Small Block Lighting"));
}

LUMIVESTA_GUI_TEST_MAIN(DeviceListProxyTest)
#include "DeviceListProxyTest.moc"
