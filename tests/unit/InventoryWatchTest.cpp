// The device table held against an inventory: the states and the summary
// after each check, and, once the list settled, one notice a change: an
// expected device that goes missing (gone or removed), one that comes back,
// a row the inventory does not name.

#include "table/DeviceTable.h"
#include "table/InventoryWatch.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two empty strings and the 0 are fields these tests leave blank. The hearing time is set
// apart, as it decides whether the table counts the row as gone.
DeviceRow heardRow(const char* ip, const char* hostName, qint64 heardMSecs) {
    DeviceRow row{QString::fromLatin1(ip), QString::fromLatin1(hostName), QString(), QString(), 0};
    row.lastSeenMSecs = heardMSecs;
    return row;
}

// The row inside carries a hearing time of 0: an inventory entry says who is expected, not when it
// was heard.
ExpectedDevice expected(const char* ip, const char* hostName) {
    return {0, heardRow(ip, hostName, 0), 1};
}

// The table, the watch on it and a log of its notices. The watch works on the table it is given,
// so `table` stays declared before `watch`: it is then built first and destroyed last.
class InventoryWatchTest : public testing::Test {
protected:
    // Each signal becomes one inner vector, so a test can tell three notices in one signal from
    // three signals of one notice.
    InventoryWatchTest() {
        QObject::connect(&watch, &InventoryWatch::noticed, [this](const QList<InventoryNotice>& notices) {
            std::vector<std::string> batch;
            for (const InventoryNotice& notice : notices) {
                const char* event = notice.event == InventoryEvent::WentMissing ? "missing"
                                    : notice.event == InventoryEvent::CameBack  ? "back"
                                                                                : "not in inventory";
                batch.push_back(std::string(event) + ' ' + notice.device.row.ip.toStdString());
            }
            batches.push_back(batch);
        });
    }

    // `ip` not heard for the rounds that make it gone; the others were heard since.
    void silence(const char* ip) {
        // The row must be in the table already. It is read, changed and put back, so its other
        // fields keep their values.
        DeviceRow row = table.rowAt(table.findRowByIP(QString::fromLatin1(ip)));
        row.lastSeenMSecs = now - 200'000;
        table.apply({.kind = RowChange::Kind::AddOrUpdate, .row = row, .ignoreOwnAddress = false});
        // A round has gone by only when the next one starts, so N silent rounds take N + 1 starts.
        // With N = 3 they fall 100, 99, 98 and 97 s before `now`: the row heard 200 s before `now`
        // missed three whole rounds, while rows heard at `now` are later than every start.
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(now - 100'000);
        for (int round = 0; round <= table.roundsBeforeGone(); ++round) table.startRound(start.addSecs(round));
    }

    // Empties the log, so the next call returns only the batches that came after this one.
    std::vector<std::vector<std::string>> take() { return std::exchange(batches, {}); }

    // Read once per test, so that hearing times and round starts are measured from the same
    // instant.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    DeviceTable table;
    InventoryWatch watch{table, [](const DeviceRow& row) { return row.protocol; }};
    std::vector<std::vector<std::string>> batches;
};

TEST_F(InventoryWatchTest, ChangesBeforeTheListSettledAreNoNews) {
    table.addRow(heardRow("10.0.0.1", "amp", now));
    watch.setInventory({expected("10.0.0.1", "amp"), expected("10.0.0.2", "desk")});
    table.addRow(heardRow("10.0.0.9", "stranger", now));
    // Without settle() a check still works out the states and the summary; only the notices are
    // held back.
    watch.check();
    EXPECT_FALSE(watch.settled());
    EXPECT_TRUE(take().empty());
    const InventorySummary summary = watch.summary();
    EXPECT_EQ(summary.expected, 2);
    EXPECT_EQ(summary.present, 1);
    EXPECT_EQ(summary.missing, 1);
    EXPECT_EQ(summary.notInInventory, 1);
    ASSERT_EQ(watch.missingDevices().size(), std::size_t(1));
    EXPECT_EQ(watch.missingDevices().front().row.ip, QStringLiteral("10.0.0.2"));
    // Rows stand in the order they were added: 0 is the amp, 1 the stranger.
    EXPECT_TRUE(watch.isNotInInventory(table.rowAt(1)));
    EXPECT_FALSE(watch.isNotInInventory(table.rowAt(0)));
}

TEST_F(InventoryWatchTest, OnceSettledEachChangeIsANoticeAndABurstIsOneBatch) {
    table.addRow(heardRow("10.0.0.1", "amp", now));
    table.addRow(heardRow("10.0.0.3", "stage", now));
    watch.setInventory({expected("10.0.0.1", "amp"), expected("10.0.0.2", "desk"), expected("10.0.0.3", "stage")});
    watch.settle();
    EXPECT_TRUE(take().empty()) << "what the list holds as it settles is no news";

    // The desk was missing when the list settled, so its first row counts as coming back, not as
    // something new.
    table.addRow(heardRow("10.0.0.2", "desk", now));
    table.addRow(heardRow("10.0.0.8", "stranger", now));
    table.addRow(heardRow("10.0.0.9", "another", now));
    watch.check();
    EXPECT_EQ(take(), (std::vector<std::vector<std::string>>{
                          {"back 10.0.0.2", "not in inventory 10.0.0.8", "not in inventory 10.0.0.9"}}));
    // Nothing changed since the last check, so not even an empty batch may arrive.
    watch.check();
    EXPECT_TRUE(take().empty()) << "a state is told once";

    // Two ways to go missing: this row stays in the table but is gone, the next one is removed
    // from it. One check tells both.
    silence("10.0.0.3");
    table.deleteRow(table.findRowByIP(QStringLiteral("10.0.0.1")));
    watch.check();
    EXPECT_EQ(take(), (std::vector<std::vector<std::string>>{{"missing 10.0.0.3", "missing 10.0.0.1"}}));
    EXPECT_EQ(watch.summary().present, 1);

    // A new scan clears the list: the inventory settles again before it tells.
    table.clear();
    // All three expected devices are missing now, yet no notice comes, because clearing the table
    // took back the settled state. The summary is still brought up to date.
    watch.check();
    EXPECT_FALSE(watch.settled());
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(watch.summary().missing, 3);
}

TEST_F(InventoryWatchTest, ATableChangeIsCheckedOnceABurstByItself) {
    watch.setInventory({expected("10.0.0.1", "amp")});
    QSignalSpy checks(&watch, &InventoryWatch::checked);
    for (int i = 1; i <= 50; ++i) table.addRow(heardRow(qPrintable(QStringLiteral("10.0.1.%1").arg(i)), "x", now));
    // Adding rows does not check at once: the check waits for the event loop, which has not run
    // yet.
    EXPECT_EQ(checks.count(), 0);
    // Runs the event loop until the first check, for at most 2 s. That one check has to cover all
    // 50 rows.
    ASSERT_TRUE(checks.wait(2000));
    EXPECT_EQ(checks.count(), 1);
    EXPECT_EQ(watch.summary().notInInventory, 50);

    // With no inventory there is nothing to be a stranger to and nothing to miss. Both answers
    // change at once, without another check.
    watch.clearInventory();
    EXPECT_FALSE(watch.isNotInInventory(table.rowAt(0)));
    EXPECT_TRUE(watch.missingDevices().empty());
}

}  // namespace
