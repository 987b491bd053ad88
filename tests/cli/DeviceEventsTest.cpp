/*
 * Checks the JSON line written for a device event, and the events a TableWatch reports while the
 * DeviceTable it follows changes. The fixture gives the watch a clock of its own and a callback
 * that turns each report into a plain Seen record. A test changes the table, or tells the watch of
 * a round or an answer, then calls take(), which hands over the records and empties the list for
 * the next step. Expected times are clock readings, so one more call that reads the clock shifts
 * the times after it.
 */
#include "protocols/Catalogue.h"
#include "table/DeviceEvents.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-12-16T07:15:00.250Z"), Qt::ISODateWithMs);

// The texts hold quotes, a control character and line breaks; a break written raw would split the
// event over two lines. Parsing gives the same host name back, and the only raw newline is the one
// that ends the line. The event is stamped 3600 seconds after lastSeen, 08:15 against 07:15, so
// swapped times would show.
TEST(EventLine, OneCompactLineWithTheEventFirst) {
    const WatchedDevice device{{Protocol::Tavelorn, {"10.77.1.10", "Stage \"A\"\n\x01", "00-11-22-33-44-55", "l1\r\nl2\u2028"}},
                               "10.77.1.1",
                               kStart};
    const QByteArray line = eventLine(DeviceEvent::Updated, kStart.addSecs(3600), device);
    EXPECT_EQ(line,
              "{\"event\":\"updated\",\"time\":\"2026-12-16T08:15:00.250Z\",\"device\":{\"extraInfo\":\"l1\\r\\nl2\xE2\x80\xA8\","
              "\"hostName\":\"Stage \\\"A\\\"\\n\\u0001\",\"interface\":\"10.77.1.1\",\"ip\":\"10.77.1.10\","
              "\"lastSeen\":\"2026-12-16T07:15:00.250Z\",\"macAddress\":\"00-11-22-33-44-55\","
              "\"protocol\":{\"index\":1,\"label\":\"Tavelorn\"}}}\n");
    const QJsonObject parsed = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(parsed["device"].toObject()["hostName"].toString(), device.device.row.hostName);
    EXPECT_EQ(line.count('\n'), 1);
}

TEST(EventLine, NamesEveryEvent) {
    std::vector<std::string> names;
    for (DeviceEvent event : {DeviceEvent::Added, DeviceEvent::Updated, DeviceEvent::Removed, DeviceEvent::Gone, DeviceEvent::Back})
        names.push_back(QJsonDocument::fromJson(eventLine(event, kStart, {})).object()["event"].toString().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"added", "updated", "removed", "gone", "back"}));
}

// A table followed by a watch on a clock that moves a second a reading.
class TableWatchTest : public testing::Test {
protected:
    struct Seen {
        std::string event, ip, hostName;
        int secondsIn;    // the event's time
        int lastSeenIn;   // the device's lastSeen
        bool operator==(const Seen&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
        return out << s.event << ' ' << s.ip << ' ' << s.hostName << " @" << s.secondsIn << " seen " << s.lastSeenIn;
    }

    TableWatchTest() {
        TableWatch::Sources sources;
        sources.protocolOf = [](const DeviceRow&) { return Protocol::ArtNet; };
        sources.interfaceOf = [](const DeviceRow& row) { return row.ip.startsWith(u"10.77.2.") ? QStringLiteral("10.77.2.1") : QString(); };
        // Post-increment makes the first reading 0 and gives each later one its own second, so a
        // time in an expected record tells which reading it came from.
        sources.now = [this] { return kStart.addSecs(clock++); };
        watch = std::make_unique<TableWatch>(table, sources, [this](DeviceEvent event, const QDateTime& time, const WatchedDevice& d) {
            EXPECT_EQ(d.device.protocolIndex, Protocol::ArtNet);
            EXPECT_EQ(d.interfaceAddress, d.device.row.ip.startsWith(u"10.77.2.") ? QStringLiteral("10.77.2.1") : QString());
            seen.push_back({deviceEventText(event).toStdString(), d.device.row.ip.toStdString(), d.device.row.hostName.toStdString(),
                            static_cast<int>(kStart.secsTo(time)), static_cast<int>(kStart.secsTo(d.lastSeen))});
        });
    }

    std::vector<Seen> take() { return std::exchange(seen, {}); }

    DeviceTable table;
    // Checks the table's model signals during every change and aborts on the first breach, also in
    // tests that look only at events.
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
    int clock = 0;
    std::vector<Seen> seen;
    // Declared last, so destroyed first, while the table, the clock and the list its callbacks use
    // still exist.
    std::unique_ptr<TableWatch> watch;
};

TEST_F(TableWatchTest, ReportsAddsRealUpdatesAndRemovals) {
    table.addRow("10.77.2.9", "node 9", "", "Firm: 1");
    table.addRow("10.77.1.10", "node 10", "", "Firm: 1");  // sorts first
    EXPECT_EQ(take(), (std::vector<Seen>{{"added", "10.77.2.9", "node 9", 0, 0}, {"added", "10.77.1.10", "node 10", 1, 1}}));

    // This update takes reading 2 though it yields no event, which is why the next two are stamped
    // 3 and 4.
    table.updateRow(0, "node 10", "", "Firm: 1");  // the same texts again
    EXPECT_EQ(take(), std::vector<Seen>{}) << "an update that changes nothing is no event";
    table.updateRow(0, "node 10", "", "Firm: 2");
    table.updateRow(1, "node nine", "", "Firm: 1");
    EXPECT_EQ(take(), (std::vector<Seen>{{"updated", "10.77.1.10", "node 10", 3, 3}, {"updated", "10.77.2.9", "node nine", 4, 4}}));

    table.deleteRow(0);
    EXPECT_EQ(take(), (std::vector<Seen>{{"removed", "10.77.1.10", "node 10", 5, 3}})) << "lastSeen stays that of the last datagram";
    table.clear();
    EXPECT_EQ(take(), (std::vector<Seen>{{"removed", "10.77.2.9", "node nine", 6, 4}}));
    EXPECT_EQ(watch->freshness().rowCount(), 0);
}

TEST_F(TableWatchTest, RowsNotHeardForThreeRoundsGoAndComeBack) {
    table.addRow("10.77.1.9", "quiet", "", "");
    table.addRow("10.77.1.10", "steady", "", "");  // sorts first
    take();
    const auto steadyAnswers = [this] { table.updateRow(table.findRowByIP("10.77.1.10"), "steady", "", ""); };
    for (int round = 0; round < 3; ++round) {
        watch->startRound();
        steadyAnswers();
    }
    EXPECT_EQ(take(), std::vector<Seen>{});
    // The adds took readings 0 and 1, the three rounds 2 to 7, one for each start and one for each
    // answer. This start reads 8 and finds that the quiet row, last seen at 0, let three whole
    // rounds pass.
    watch->startRound();
    EXPECT_EQ(take(), (std::vector<Seen>{{"gone", "10.77.1.9", "quiet", 8, 0}}));

    table.addRow("10.77.1.1", "new", "", "");  // moves both rows down
    steadyAnswers();
    watch->rowHeard(2);                      // the quiet one answers, unchanged
    EXPECT_EQ(take(), (std::vector<Seen>{{"added", "10.77.1.1", "new", 9, 9}, {"back", "10.77.1.9", "quiet", 11, 11}}));

    // The starts read 12, 14, 16 and 18, and only row 0 is heard in between. The fourth start
    // therefore reports the other two together, in table order. The last rowHeard takes 19, which
    // leaves 20 for the update below.
    for (int round = 0; round < 4; ++round) {
        watch->startRound();
        watch->rowHeard(0);
    }
    EXPECT_EQ(take(), (std::vector<Seen>{{"gone", "10.77.1.10", "steady", 18, 10}, {"gone", "10.77.1.9", "quiet", 18, 11}}));
    // Back with new texts: one event, "back", with the new texts.
    table.updateRow(2, "quiet, renamed", "", "");
    EXPECT_EQ(take(), (std::vector<Seen>{{"back", "10.77.1.9", "quiet, renamed", 20, 20}}));
}

// A turn that brings rows in more places than the table announces one by
// one: each new row is reported once, and the watch's copy keeps the table's order.
TEST_F(TableWatchTest, EveryRowOfAScatteredTurnIsReportedOnce) {
    // Each new 10.77.i.2 sorts right after the listed 10.77.i.1, so no two new rows are neighbours
    // and every one is a run of its own, one run more than the limit.
    const int runs = int(DeviceTable::kMostRunsAnnouncedApart) + 1;
    for (int i = 0; i <= runs; ++i) table.addRow(QStringLiteral("10.77.%1.1").arg(i), "listed", "", "");
    take();
    table.holdInsertions();
    // Added from the highest number down, so events in order of arrival would not match the
    // table's order.
    for (int i = runs - 1; i >= 0; --i) table.addRow(QStringLiteral("10.77.%1.2").arg(i), "new", "", "");
    table.announceInsertions();

    std::vector<std::string> added;
    for (const Seen& s : take()) {
        EXPECT_EQ(s.event, "added");
        EXPECT_EQ(s.hostName, "new");
        added.push_back(s.ip);
    }
    std::vector<std::string> newInTableOrder;
    for (int position = 0; position < table.count(); ++position)
        if (table.rowAt(position).hostName == "new") newInTableOrder.push_back(table.rowAt(position).ip.toStdString());
    EXPECT_EQ(added, newInTableOrder);
    ASSERT_EQ(watch->freshness().rowCount(), table.count());

    // A removal reports the watch's own copy of the row: it must be the table's.
    std::vector<std::string> listed, removed;
    // Deleting row 0 until none is left takes the rows from the top, so the removed addresses must
    // repeat this list exactly.
    for (int position = 0; position < table.count(); ++position) listed.push_back(table.rowAt(position).ip.toStdString());
    while (table.count() > 0) table.deleteRow(0);
    for (const Seen& s : take()) removed.push_back(s.ip);
    EXPECT_EQ(removed, listed);
}

}  // namespace
