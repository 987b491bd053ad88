/*
 * Checks how a DeviceTable behaves at its row bound: new rows past it are dropped and counted,
 * listed rows can still be updated, confirmed or removed, and fullness is signalled once until the
 * table is cleared. The fixture refills one three-row table, and its tests then either apply a
 * single RowChange per case or add and delete rows directly. A model tester watches that table
 * throughout. The tests without the fixture cover the limits of the bound, its reading from a
 * setting, and the texts that report a full list.
 */
#include "table/DeviceTable.h"
#include "table/RowBound.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The MAC address is left out, so a difference there goes unnoticed in these comparisons.
QStringList rowTexts(const DeviceTable& table) {
    QStringList rows;
    for (int i = 0; i < table.count(); ++i)
        rows << table.rowAt(i).ip + "|" + table.rowAt(i).hostName + "|" + table.rowAt(i).extraInfo;
    return rows;
}

// A table bounded at three rows that lists three.
class RowBoundTest : public testing::Test {
protected:
    void fill() {
        // Clearing first drops the previous case's rows and resets the count of dropped ones;
        // otherwise the refill itself would run into the bound.
        table.clear();
        table.setMaxRows(3);
        table.addRow("10.0.0.1", "a", "", "one");
        table.addRow("10.0.0.2", "b", "", "two");
        table.addRow("10.0.0.3", "c", "", "three");
    }
    const QStringList full{"10.0.0.1|a|one", "10.0.0.2|b|two", "10.0.0.3|c|three"};
    DeviceTable table;
    // Declared after the table, so it is built on a live model and destroyed before it.
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(RowBoundTest, NewRowsPastTheBoundAreDroppedAndCountedListedRowsStillChange) {
    using Kind = RowChange::Kind;
    const struct {
        const char* name;
        RowChange change;
        QStringList rows;        // "ip|host|extra" afterwards
        qint64 notListed = 0;    // rows dropped
        // Positions count from 0, so -1 marks that no confirmation is expected.
        int confirmed = -1;      // the row confirmed, if any
        bool merge = false;      // repeated answers merged
    } cases[] = {
        {"append", {Kind::Append, {"10.0.0.4", "d", "", ""}}, full, 1},
        {"append at a listed IP", {Kind::Append, {"10.0.0.2", "d", "", "two"}}, full, 1},
        {"append of a listed row, merged", {Kind::Append, {"10.0.0.2", "b", "", "two"}}, full, 0, 1, true},
        {"add a new IP", {Kind::AddOrUpdate, {"10.0.0.4", "d", "", ""}}, full, 1},
        {"update a listed IP", {Kind::AddOrUpdate, {"10.0.0.2", "B", "", "2"}},
         {"10.0.0.1|a|one", "10.0.0.2|B|2", "10.0.0.3|c|three"}},
        {"add unless listed, not listed", {Kind::AddUnlessListed, {"10.0.0.2", "d", "", "other"}}, full, 1},
        {"add unless listed, listed", {Kind::AddUnlessListed, {"10.0.0.3", "x", "", "three"}}, full, 0, 2},
        {"remove", {Kind::Remove, {"10.0.0.1", "", "", "one"}}, {"10.0.0.2|b|two", "10.0.0.3|c|three"}},
        {"remove by name", {Kind::RemoveNamed, {"10.0.0.3", "c", "", ""}}, {"10.0.0.1|a|one", "10.0.0.2|b|two"}},
    };
    for (const auto& c : cases) {
        fill();
        // Set in every pass, because fill() does not set it and the merging case must not affect
        // the ones after it.
        table.setMergeRepeatedAnswers(c.merge);
        QList<int> confirmed;
        const auto connection =
            QObject::connect(&table, &DeviceTable::rowConfirmed, [&](int position) { confirmed << position; });
        // Attached after fill(), so it counts only what the one change emits.
        QSignalSpy fullSpy(&table, &DeviceTable::listFull);
        table.apply(c.change);
        // The lambda writes to this pass's list by reference, so the connection must end before
        // the list does; the next fill() works on the same table.
        QObject::disconnect(connection);
        EXPECT_EQ(rowTexts(table), c.rows) << c.name;
        EXPECT_EQ(table.rowCount(), c.rows.size()) << c.name;
        EXPECT_EQ(table.rowsNotListed(), c.notListed) << c.name;
        EXPECT_EQ(fullSpy.count(), c.notListed > 0 ? 1 : 0) << c.name;
        EXPECT_EQ(confirmed, c.confirmed < 0 ? QList<int>{} : QList<int>{c.confirmed}) << c.name;
    }
}

TEST_F(RowBoundTest, FullOnceUntilClearedAndARemovalMakesRoom) {
    fill();
    QSignalSpy fullSpy(&table, &DeviceTable::listFull);
    EXPECT_EQ(table.addRow("10.0.0.4", "d", "", ""), -1);
    EXPECT_EQ(table.addRow("10.0.0.5", "e", "", ""), -1);
    table.holdInsertions();
    // A refusal while insertions are held counts too, making three, and must not signal again.
    EXPECT_EQ(table.addRow("10.0.0.6", "f", "", ""), -1);
    table.announceInsertions();
    EXPECT_EQ(table.rowsNotListed(), 3);
    EXPECT_EQ(fullSpy.count(), 1) << "said once, not once a row";

    table.deleteRow(0);
    // Deleting row 0 moves the other two to positions 0 and 1, so the new row lands at 2.
    EXPECT_EQ(table.addRow("10.0.0.4", "d", "", ""), 2) << "the place the removal freed";
    EXPECT_EQ(table.addRow("10.0.0.5", "e", "", ""), -1);
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(table.rowsNotListed(), 4);

    table.clear();
    EXPECT_EQ(table.rowsNotListed(), 0);
    EXPECT_EQ(table.maxRows(), 3) << "the bound outlives a clear";
    for (const char* ip : {"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4"}) table.addRow(ip, "", "", "");
    EXPECT_EQ(table.count(), 3);
    // The spy has also seen the refusal after the removal, so of that one and the one after the
    // clear only one may signal.
    EXPECT_EQ(fullSpy.count(), 2) << "full again after the clear";
}

TEST(RowBoundLimitTest, DefaultsToTwoHundredThousandAndTakesAtLeastOneRow) {
    DeviceTable table;
    EXPECT_EQ(table.maxRows(), 200'000);
    // The first pair spells out its type because the list's element type is deduced from it; bare
    // braces give none.
    for (const auto& [set, kept] : {std::pair{0, 1}, {-5, 1}, {1, 1}, {20'000, 20'000}}) {
        table.setMaxRows(set);
        EXPECT_EQ(table.maxRows(), kept) << set;
    }
}

TEST(RowBoundLimitTest, ASettingGivesAWholeNumberOfRowsOrTheDefault) {
    // Zero and negative settings fall back to the default here, whereas setMaxRows() raises them
    // to 1.
    const std::pair<QVariant, int> cases[] = {
        {QVariant(), 200'000},         {QVariant(20'000), 20'000}, {QVariant("5000"), 5'000},
        {QVariant(" 7 "), 7},          {QVariant("0"), 200'000},   {QVariant(-3), 200'000},
        {QVariant("lots"), 200'000},   {QVariant("1.5"), 200'000}, {QVariant("99999999999"), 200'000},
    };
    for (const auto& [setting, rows] : cases) EXPECT_EQ(RowBound::rowsFromSetting(setting), rows) << setting.toString().toStdString();
}

TEST(ListFullTextTest, GroupsThousandsAndCountsDevices) {
    EXPECT_EQ(listFullText(200'000, 1'234), "List full at 200,000 rows: 1,234 devices not listed");
    EXPECT_EQ(listFullText(20, 1), "List full at 20 rows: 1 device not listed");
    EXPECT_EQ(listFullNotice(1'000'000), "List full at 1,000,000 rows: new devices are counted, not listed");
}

}  // namespace
