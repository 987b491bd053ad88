#include "scan/DeviceTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

QStringList ips(const DeviceTable& table) {
    QStringList out;
    for (int i = 0; i < table.rowCount(); ++i) out << table.rowAt(i).ip;
    return out;
}

class DeviceTableTest : public testing::Test {
protected:
    DeviceTable table;
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(DeviceTableTest, OrdersByIpTextNotByValue) {
    for (const char* ip : {"10.0.0.9", "10.0.0.10", "10.0.0.2"}) table.addRow(ip, {}, {}, {});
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
        table.clear();
        for (const QString& ip : addresses) table.addRow(ip, {}, {}, {});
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
        table.clear();
        for (const QString& ip : addresses) table.addRow(ip, {}, {}, {});
        EXPECT_EQ(ips(table), expected);
        for (const QString& ip : addresses) {
            const int found = table.findRowByIP(ip);
            ASSERT_GE(found, 0) << ip.toStdString();
            EXPECT_EQ(table.rowAt(found).ip, ip);
            EXPECT_EQ(found, expected.indexOf(ip));
        }
        EXPECT_EQ(table.findRowByIP("10.0.0.2"), -1);
        EXPECT_EQ(table.findRowByIP("FE80:0:0:0:0:0:0:2"), -1);
    }
}

TEST_F(DeviceTableTest, DeletesKeepTheOrderOfMixedTexts) {
    for (const char* ip : {"10.0.0.1", "FE80:0:0:0:0:0:0:1", "10.0.0.2", "1:2"}) table.addRow(ip, {}, {}, {});
    table.deleteRow(table.findRowByIP("10.0.0.1"));
    table.deleteRow(table.findRowByIP("1:2"));
    table.addRow("9.0.0.1", {}, {}, {});
    table.addRow("G", {}, {}, {});
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.2", "9.0.0.1", "FE80:0:0:0:0:0:0:1", "G"}));
    table.deleteRow(table.findRowByIP("FE80:0:0:0:0:0:0:1"));
    table.deleteRow(table.findRowByIP("G"));
    table.addRow("10.0.0.10", {}, {}, {});
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.10", "10.0.0.2", "9.0.0.1"}));
    EXPECT_EQ(table.findRowByIP("9.0.0.1"), 2);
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
    table.addRow("10.0.0.5", "a", {}, {});
    table.addRow("10.0.0.4", {}, {}, {});
    table.addRow("10.0.0.5", "b", {}, {});
    table.addRow("10.0.0.6", {}, {}, {});
    const int found = table.findRowByIP("10.0.0.5");
    ASSERT_EQ(found, 1);
    EXPECT_EQ(table.rowAt(0).ip, "10.0.0.4");
    EXPECT_EQ(table.rowAt(2).ip, "10.0.0.5");
    EXPECT_EQ(table.findRowByIP("10.0.0.50"), -1);
    EXPECT_EQ(table.findRowByIP("10.0.0"), -1);
}

TEST_F(DeviceTableTest, UpdateKeepsIpAndPosition) {
    table.addRow("10.0.0.1", "one", "m1", "x1");
    table.addRow("10.0.0.2", "two", "m2", "x2");
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    table.updateRow(0, "uno", "", "extra");
    EXPECT_EQ(changed.count(), 1);
    const DeviceRow& row = table.rowAt(0);
    EXPECT_EQ(row.ip, "10.0.0.1");
    EXPECT_EQ(row.hostName, "uno");
    EXPECT_EQ(row.macAddress, "");
    EXPECT_EQ(row.extraInfo, "extra");
    EXPECT_EQ(table.rowAt(1).hostName, "two");
}

TEST_F(DeviceTableTest, DeleteMovesLaterRowsUpAndFreesTheSlot) {
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) table.addRow(ip, ip, {}, {});
    table.deleteRow(0);
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.2", "10.0.0.3"}));
    table.addRow("10.0.0.0", "new", {}, {});
    EXPECT_EQ(ips(table), (QStringList{"10.0.0.0", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(table.rowAt(0).hostName, "new");
    EXPECT_EQ(table.rowAt(2).hostName, "10.0.0.3");
}

TEST_F(DeviceTableTest, ViewIsToldOfOneInsertedRowAndResetOnlyOnClear) {
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
    table.addRow("10.0.0.9", {}, {}, {});
    table.addRow("10.0.0.10", {}, {}, {});
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 0);  // 10.0.0.10 went in before 10.0.0.9
    EXPECT_EQ(reset.count(), 0);
    table.clear();
    table.clear();
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(DeviceTableTest, ModelShowsFourColumnsWithCaptions) {
    table.addRow("10.0.0.1", "host", "", "info");
    EXPECT_EQ(table.columnCount(), 4);
    const char* captions[] = {"IP", "Host name", "MAC Address", "Extra Info"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(table.headerData(c, Qt::Horizontal).toString(), captions[c]);
    EXPECT_EQ(table.data(table.index(0, 1)).toString(), "host");
    EXPECT_EQ(table.data(table.index(0, 2)).toString(), "");  // an empty column, never a missing one
    EXPECT_TRUE(table.data(table.index(0, 2)).isValid());
}

TEST(IsOwnAddressTest, ComparesWithTheFirstLocalAddressAskedAfresh) {
    DeviceTable table;
    EXPECT_FALSE(table.isOwnAddress("10.0.0.1"));  // no query: no address
    QString local = "10.0.0.1";
    int asked = 0;
    table.setLocalAddressQuery([&] { ++asked; return local; });
    EXPECT_TRUE(table.isOwnAddress("10.0.0.1"));
    EXPECT_FALSE(table.isOwnAddress("10.0.0.2"));
    EXPECT_FALSE(table.isOwnAddress("10.0.0.10"));
    local = "";
    EXPECT_FALSE(table.isOwnAddress("10.0.0.1"));
    EXPECT_FALSE(table.isOwnAddress(""));  // no address at all never matches
    EXPECT_EQ(asked, 5);
}

// A decoder's change, applied to a table that lists 10.0.0.7 twice (two
// services) and knows 10.0.0.1 as the machine's own address.
TEST_F(DeviceTableTest, AppliesEachKindOfRowChange) {
    using Kind = RowChange::Kind;
    const struct {
        const char* name;
        RowChange change;
        QStringList rows;  // "ip|host|extra" afterwards
    } cases[] = {
        {"nothing", {Kind::Nothing, {"10.0.0.9", "x", "", ""}}, {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"append a listed IP", {Kind::Append, {"10.0.0.7", "c", "", "one"}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two", "10.0.0.7|c|one"}},
        {"update the first row of the IP", {Kind::AddOrUpdate, {"10.0.0.7", "c", "", "three"}},
         {"10.0.0.7|c|three", "10.0.0.7|b|two"}},
        {"add a new IP", {Kind::AddOrUpdate, {"10.0.0.10", "c", "", ""}},
         {"10.0.0.10|c|", "10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"listed (IP, Extra Info)", {Kind::AddUnlessListed, {"10.0.0.7", "c", "", "two"}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"unlisted (IP, Extra Info)", {Kind::AddUnlessListed, {"10.0.0.7", "c", "", "three"}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two", "10.0.0.7|c|three"}},
        {"remove (IP, Extra Info)", {Kind::Remove, {"10.0.0.7", "", "", "two"}, false}, {"10.0.0.7|a|one"}},
        {"remove what is not listed", {Kind::Remove, {"10.0.0.7", "", "", "three"}, false},
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"the own address", {Kind::AddOrUpdate, {"10.0.0.1", "me", "", ""}}, {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"the own address, where it counts like any other", {Kind::AddUnlessListed, {"10.0.0.1", "me", "", ""}, false},
         {"10.0.0.1|me|", "10.0.0.7|a|one", "10.0.0.7|b|two"}},
    };
    table.setLocalAddressQuery([] { return QStringLiteral("10.0.0.1"); });
    for (const auto& c : cases) {
        table.clear();
        table.addRow("10.0.0.7", "a", "", "one");
        table.addRow("10.0.0.7", "b", "", "two");
        table.apply(c.change);
        QStringList rows;
        for (int i = 0; i < table.rowCount(); ++i)
            rows << table.rowAt(i).ip + "|" + table.rowAt(i).hostName + "|" + table.rowAt(i).extraInfo;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

}  // namespace
