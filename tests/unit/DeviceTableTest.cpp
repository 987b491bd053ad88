#include "scan/DeviceTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

QStringList ips(const DeviceTable& table) {
    QStringList out;
    for (int i = 0; i < table.RowCount(); ++i) out << table.RowAt(i).ip;
    return out;
}

class DeviceTableTest : public testing::Test {
protected:
    DeviceTable table;
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(DeviceTableTest, OrdersByIpTextNotByValue) {
    for (const char* ip : {"10.0.0.9", "10.0.0.10", "10.0.0.2"}) table.AddRow(ip, {}, {}, {});
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.10", "10.0.0.2", "10.0.0.9"}));
}

TEST_F(DeviceTableTest, EveryInsertionOrderGivesTheSameOrder) {
    QStringList addresses{"192.168.1.100", "192.168.1.20", "10.0.0.1", "172.16.0.3", "192.168.1.2"};
    QStringList expected = addresses;
    std::sort(expected.begin(), expected.end(), ipTextLess);
    EXPECT_EQ(expected, (QStringList{"10.0.0.1", "172.16.0.3", "192.168.1.100", "192.168.1.2", "192.168.1.20"}));
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(addresses.begin(), addresses.end(), random);
        table.Clear();
        for (const QString& ip : addresses) table.AddRow(ip, {}, {}, {});
        EXPECT_EQ(ips(table), expected);
    }
}

TEST_F(DeviceTableTest, MixedTextsKeepTheOrderOfIpTextLess) {
    // IPv4 texts take a packed fast path; the others are compared as text.
    QStringList addresses{"10.0.0.1",  "FE80:0:0:0:0:0:0:1", "10.0.0.10", "1:2", "1.2",     "12",
                          "9.9.9.9",   "10.0.0.1",           "",          "255.255.255.255", "0:0:0:0:0:0:0:1",
                          "10.0.0.9a", "1000.0.0.0.0.0.0.1", "a.b"};
    QStringList expected = addresses;
    std::stable_sort(expected.begin(), expected.end(), ipTextLess);
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(addresses.begin(), addresses.end(), random);
        table.Clear();
        for (const QString& ip : addresses) table.AddRow(ip, {}, {}, {});
        EXPECT_EQ(ips(table), expected);
        for (const QString& ip : addresses) {
            const int found = table.FindRowByIP(ip);
            ASSERT_GE(found, 0) << ip.toStdString();
            EXPECT_EQ(table.RowAt(found).ip, ip);
            EXPECT_EQ(found, expected.indexOf(ip));
        }
        EXPECT_EQ(table.FindRowByIP("10.0.0.2"), -1);
        EXPECT_EQ(table.FindRowByIP("FE80:0:0:0:0:0:0:2"), -1);
    }
}

TEST_F(DeviceTableTest, DeletesKeepTheOrderOfMixedTexts) {
    for (const char* ip : {"10.0.0.1", "FE80:0:0:0:0:0:0:1", "10.0.0.2", "1:2"}) table.AddRow(ip, {}, {}, {});
    table.DeleteRow(table.FindRowByIP("10.0.0.1"));
    table.DeleteRow(table.FindRowByIP("1:2"));
    table.AddRow("9.0.0.1", {}, {}, {});
    table.AddRow("G", {}, {}, {});
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.2", "9.0.0.1", "FE80:0:0:0:0:0:0:1", "G"}));
    table.DeleteRow(table.FindRowByIP("FE80:0:0:0:0:0:0:1"));
    table.DeleteRow(table.FindRowByIP("G"));
    table.AddRow("10.0.0.10", {}, {}, {});
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.10", "10.0.0.2", "9.0.0.1"}));
    EXPECT_EQ(table.FindRowByIP("9.0.0.1"), 2);
}

TEST(IpTextLessTest, PunctuationBeforeDigitsBeforeLetters) {
    EXPECT_TRUE(ipTextLess("1.2", "12"));
    EXPECT_TRUE(ipTextLess("1:2", "12"));  // a colon too, unlike plain code order
    EXPECT_TRUE(ipTextLess("FE80:0:0:0:0:0:0:1", "FE80:0:0:0:0:0:0:A"));
    EXPECT_TRUE(ipTextLess("a", "A"));
    EXPECT_FALSE(ipTextLess("A", "a"));
    EXPECT_TRUE(ipTextLess("A", "b"));
    EXPECT_FALSE(ipTextLess("10.0.0.1", "10.0.0.1"));
    EXPECT_TRUE(ipTextLess("10.0.0.1", "10.0.0.10"));
}

TEST_F(DeviceTableTest, FindRowByIPReturnsTheFirstOfEqualRows) {
    table.AddRow("10.0.0.5", "a", {}, {});
    table.AddRow("10.0.0.4", {}, {}, {});
    table.AddRow("10.0.0.5", "b", {}, {});
    table.AddRow("10.0.0.6", {}, {}, {});
    const int found = table.FindRowByIP("10.0.0.5");
    ASSERT_EQ(found, 1);
    EXPECT_EQ(table.RowAt(0).ip, "10.0.0.4");
    EXPECT_EQ(table.RowAt(2).ip, "10.0.0.5");
    EXPECT_EQ(table.FindRowByIP("10.0.0.50"), -1);
    EXPECT_EQ(table.FindRowByIP("10.0.0"), -1);
}

// The first row of `ip` in display order found by a walk from the top.
int firstRowByWalk(const DeviceTable& table, const QString& ip) {
    for (int i = 0; i < table.RowCount(); ++i)
        if (table.RowAt(i).ip == ip) return i;
    return -1;
}

// Lookups between every kind of change agree with a walk from the top: the
// first of several rows of one address, after deletes of that first row, after
// adds before it, after an address left and came back, and after long runs of
// lookups with no change (the lookup index refreshes itself then).
TEST_F(DeviceTableTest, FindRowByIPAgreesWithAWalkThroughAnyChanges) {
    const QStringList texts{"10.0.0.1", "10.0.0.10", "10.0.0.2", "10.0.0.9", "192.168.1.1",
                            "1.2.3.4",  "FE80:0:0:0:0:0:0:1", "host", "10.0.0.100", "9.9.9.9"};
    std::mt19937 random(11);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto checkAll = [&](int step) {
        for (const QString& ip : texts)
            ASSERT_EQ(table.FindRowByIP(ip), firstRowByWalk(table, ip)) << "step " << step << " " << ip.toStdString();
        ASSERT_EQ(table.FindRowByIP("10.0.0.3"), -1);
    };
    for (int step = 0; step < 2000; ++step) {
        const int action = pick(10);
        if (action < 5 || table.RowCount() == 0) {
            table.AddRow(texts[pick(static_cast<int>(texts.size()))], {}, {}, {});
        } else if (action < 8) {
            // Often the first row of its address: the one a lookup returns.
            const int row = table.FindRowByIP(texts[pick(static_cast<int>(texts.size()))]);
            table.DeleteRow(row >= 0 ? row : pick(table.RowCount()));
        } else if (action == 8) {
            for (int i = 0; i < 50; ++i) checkAll(step);
        } else if (pick(20) == 0) {
            table.Clear();
        }
        checkAll(step);
    }
}

TEST_F(DeviceTableTest, UpdateKeepsIpAndPosition) {
    table.AddRow("10.0.0.1", "one", "m1", "x1");
    table.AddRow("10.0.0.2", "two", "m2", "x2");
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    table.UpdateRow(0, "uno", "", "extra");
    EXPECT_EQ(changed.count(), 1);
    const DeviceRow& row = table.RowAt(0);
    EXPECT_EQ(row.ip, "10.0.0.1");
    EXPECT_EQ(row.hostName, "uno");
    EXPECT_EQ(row.macAddress, "");
    EXPECT_EQ(row.extraInfo, "extra");
    EXPECT_EQ(table.RowAt(1).hostName, "two");
}

TEST_F(DeviceTableTest, DeleteMovesLaterRowsUpAndFreesTheSlot) {
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) table.AddRow(ip, ip, {}, {});
    table.DeleteRow(0);
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.2", "10.0.0.3"}));
    table.AddRow("10.0.0.0", "new", {}, {});
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.0", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(table.RowAt(0).hostName, "new");
    EXPECT_EQ(table.RowAt(2).hostName, "10.0.0.3");
}

TEST_F(DeviceTableTest, ViewIsToldOfOneInsertedRowAndResetOnlyOnClear) {
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
    table.AddRow("10.0.0.9", {}, {}, {});
    table.AddRow("10.0.0.10", {}, {}, {});
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 0);  // 10.0.0.10 went in before 10.0.0.9
    EXPECT_EQ(reset.count(), 0);
    table.Clear();
    table.Clear();
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(table.RowCount(), 0);
}

QStringList modelIps(const DeviceTable& table) {
    QStringList out;
    for (int r = 0; r < table.rowCount(); ++r) out << table.data(table.index(r, DeviceTable::IPColumn)).toString();
    return out;
}

// (first, last) of every rowsInserted the spy saw.
std::vector<std::pair<int, int>> insertedRuns(const QSignalSpy& inserted) {
    std::vector<std::pair<int, int>> runs;
    for (const QList<QVariant>& signal : inserted) runs.emplace_back(signal[1].toInt(), signal[2].toInt());
    return runs;
}

// Held rows are in the table at once; the views hear of them in one go, a
// rowsInserted per run of adjacent new rows, and see the table unchanged until
// then. (The fixture's model tester checks every announcement against the
// rows before and after it.)
TEST_F(DeviceTableTest, HeldInsertionsAreAnnouncedAsRunsOfAdjacentRows) {
    for (const char* ip : {"10.0.0.1", "10.0.0.3", "10.0.0.5"}) table.AddRow(ip, {}, {}, {});
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    table.holdInsertions();
    for (const char* ip : {"10.0.0.7", "10.0.0.4", "10.0.0.2", "10.0.0.4", "10.0.0.6", "host"}) table.AddRow(ip, {}, {}, {});
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(table.RowCount(), 9);
    EXPECT_EQ(table.FindRowByIP("10.0.0.4"), 3);
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(modelIps(table), (QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.5"}));

    table.announceInsertions();
    EXPECT_EQ(insertedRuns(inserted), (std::vector<std::pair<int, int>>{{1, 1}, {3, 4}, {6, 8}}));
    const QStringList all{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.4",
                          "10.0.0.5", "10.0.0.6", "10.0.0.7", "host"};
    EXPECT_EQ(modelIps(table), all);
    EXPECT_EQ(ips(table), all);

    // Held again: rows of an address already listed go after it.
    inserted.clear();
    table.holdInsertions();
    table.AddRow("10.0.0.4", "third", {}, {});
    table.AddRow("10.0.0.1", "second", {}, {});
    table.announceInsertions();
    EXPECT_EQ(insertedRuns(inserted), (std::vector<std::pair<int, int>>{{1, 1}, {6, 6}}));
    EXPECT_EQ(table.RowAt(1).hostName, "second");
    EXPECT_EQ(table.RowAt(6).hostName, "third");
    table.announceInsertions();  // nothing held: nothing said
    EXPECT_EQ(inserted.count(), 2);
}

// An update or a delete while rows are held first announces them, so its own
// signal names the row at the position the views know.
TEST_F(DeviceTableTest, AnUpdateOrDeleteAnnouncesTheHeldRowsFirst) {
    table.AddRow("10.0.0.5", "five", {}, {});
    std::vector<std::string> heard;
    QObject::connect(&table, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int) { heard.push_back("inserted " + std::to_string(first)); });
    QObject::connect(&table, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex&) {
        heard.push_back("changed " + std::to_string(from.row()));
    });
    QObject::connect(&table, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int) { heard.push_back("removed " + std::to_string(first)); });
    table.holdInsertions();
    table.AddRow("10.0.0.1", {}, {}, {});
    table.UpdateRow(table.FindRowByIP("10.0.0.5"), "FIVE", {}, {});
    table.AddRow("10.0.0.2", {}, {}, {});
    table.DeleteRow(table.FindRowByIP("10.0.0.1"));
    table.AddRow("10.0.0.9", {}, {}, {});
    table.announceInsertions();
    EXPECT_EQ(heard, (std::vector<std::string>{"inserted 0", "changed 1", "inserted 1", "removed 0", "inserted 2"}));
    EXPECT_EQ(modelIps(table), (QStringList{"10.0.0.2", "10.0.0.5", "10.0.0.9"}));
    EXPECT_EQ(table.data(table.index(1, DeviceTable::HostNameColumn)).toString(), "FIVE");
}

// Held rows across the packed and the text forms, many of one address, then a
// clear while held: the views never see more rows than they were told of.
TEST_F(DeviceTableTest, HeldInsertionsOfManyTextsKeepTheOrder) {
    QStringList addresses;
    for (int i = 0; i < 300; ++i) addresses << QStringLiteral("10.0.%1.%2").arg(i % 7).arg(i % 13);
    addresses << "FE80:0:0:0:0:0:0:1" << "1:2" << "a.b" << "10.0.0.1";
    std::mt19937 random(5);
    std::shuffle(addresses.begin(), addresses.end(), random);
    QStringList expected = addresses;
    std::stable_sort(expected.begin(), expected.end(), ipTextLess);
    for (int start = 0; start < addresses.size(); start += 50) {
        table.holdInsertions();
        for (const QString& ip : addresses.mid(start, 50)) table.AddRow(ip, {}, {}, {});
        table.announceInsertions();
    }
    EXPECT_EQ(modelIps(table), expected);
    table.holdInsertions();
    table.AddRow("10.0.0.1", {}, {}, {});
    table.Clear();
    table.AddRow("10.0.0.2", {}, {}, {});
    EXPECT_EQ(table.rowCount(), 0);
    table.announceInsertions();
    EXPECT_EQ(modelIps(table), (QStringList{"10.0.0.2"}));
}

TEST_F(DeviceTableTest, RepeatedAnswersAreMergedOnlyWhenAsked) {
    QSignalSpy confirmed(&table, &DeviceTable::rowConfirmed);
    const auto addModule = [this](const char* ip, const char* name, const char* mac, const char* extra) {
        return table.AddRow(ip, name, mac, extra);
    };
    addModule("10.0.0.5", "amp", "m1", "Firm:01.0a");
    addModule("10.0.0.5", "amp", "m1", "Firm:01.0a");
    EXPECT_EQ(table.RowCount(), 2) << "every answer adds a row";

    table.Clear();
    table.setMergeRepeatedAnswers(true);
    addModule("10.0.0.50", "amp", "m1", "Firm:01.0a");
    addModule("10.0.0.5", "amp", "m1", "Firm:01.0a");
    addModule("10.0.0.5", "amp 2", "m2", "Firm:01.0a");
    EXPECT_EQ(confirmed.count(), 0);
    // Equal to the second row of its address: that row is confirmed.
    EXPECT_EQ(addModule("10.0.0.5", "amp 2", "m2", "Firm:01.0a"), 1);
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed[0][0].toInt(), 1);
    // A difference in any text, or another address, is another row.
    addModule("10.0.0.5", "amp", "m1", "Firm:01.0b");
    addModule("10.0.0.5", "amp", "m3", "Firm:01.0a");
    addModule("10.0.0.5", "AMP", "m1", "Firm:01.0a");
    addModule("10.0.0.6", "amp", "m1", "Firm:01.0a");
    EXPECT_EQ(table.RowCount(), 7);
    EXPECT_EQ(confirmed.count(), 1);
}

TEST_F(DeviceTableTest, ModelShowsFourColumnsWithCaptions) {
    table.AddRow("10.0.0.1", "host", "", "info");
    EXPECT_EQ(table.columnCount(), 4);
    const char* captions[] = {"IP", "Host name", "MAC Address", "Extra Info"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(table.headerData(c, Qt::Horizontal).toString(), captions[c]);
    EXPECT_EQ(table.data(table.index(0, 1)).toString(), "host");
    EXPECT_EQ(table.data(table.index(0, 2)).toString(), "");  // an empty column, never a missing one
    EXPECT_TRUE(table.data(table.index(0, 2)).isValid());
}

TEST(IsOwnAddressTest, ComparesWithTheFirstLocalAddressAskedAfresh) {
    DeviceTable table;
    EXPECT_FALSE(table.IsOwnAddress("10.0.0.1"));  // no query: no address
    QString local = "10.0.0.1";
    int asked = 0;
    table.setLocalAddressQuery([&] { ++asked; return local; });
    EXPECT_TRUE(table.IsOwnAddress("10.0.0.1"));
    EXPECT_FALSE(table.IsOwnAddress("10.0.0.2"));
    EXPECT_FALSE(table.IsOwnAddress("10.0.0.10"));
    local = "";
    EXPECT_FALSE(table.IsOwnAddress("10.0.0.1"));
    EXPECT_FALSE(table.IsOwnAddress(""));  // no address at all never matches
    EXPECT_EQ(asked, 5);
}

}  // namespace
