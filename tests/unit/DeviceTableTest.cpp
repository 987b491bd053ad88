#include "core/TextCodec.h"
#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "table/HeldInsertions.h"
#include "table/RowIndex.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <tuple>

namespace {

QStringList ips(const DeviceTable& table) {
    QStringList out;
    for (int i = 0; i < table.count(); ++i) out << table.rowAt(i).ip;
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

// The first row of `ip` in display order found by a walk from the top.
int firstRowByWalk(const DeviceTable& table, const QString& ip) {
    for (int i = 0; i < table.count(); ++i)
        if (table.rowAt(i).ip == ip) return i;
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
            ASSERT_EQ(table.findRowByIP(ip), firstRowByWalk(table, ip)) << "step " << step << " " << ip.toStdString();
        ASSERT_EQ(table.findRowByIP("10.0.0.3"), -1);
    };
    for (int step = 0; step < 2000; ++step) {
        const int action = pick(10);
        if (action < 5 || table.count() == 0) {
            table.addRow(texts[pick(static_cast<int>(texts.size()))], {}, {}, {});
        } else if (action < 8) {
            // Often the first row of its address: the one a lookup returns.
            const int row = table.findRowByIP(texts[pick(static_cast<int>(texts.size()))]);
            table.deleteRow(row >= 0 ? row : pick(table.count()));
        } else if (action == 8) {
            for (int i = 0; i < 50; ++i) checkAll(step);
        } else if (pick(20) == 0) {
            table.clear();
        }
        checkAll(step);
    }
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
    EXPECT_EQ(table.count(), 0);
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
    for (const char* ip : {"10.0.0.1", "10.0.0.3", "10.0.0.5"}) table.addRow(ip, {}, {}, {});
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    table.holdInsertions();
    for (const char* ip : {"10.0.0.7", "10.0.0.4", "10.0.0.2", "10.0.0.4", "10.0.0.6", "host"}) table.addRow(ip, {}, {}, {});
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(table.count(), 9);
    EXPECT_EQ(table.findRowByIP("10.0.0.4"), 3);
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
    table.addRow("10.0.0.4", "third", {}, {});
    table.addRow("10.0.0.1", "second", {}, {});
    table.announceInsertions();
    EXPECT_EQ(insertedRuns(inserted), (std::vector<std::pair<int, int>>{{1, 1}, {6, 6}}));
    EXPECT_EQ(table.rowAt(1).hostName, "second");
    EXPECT_EQ(table.rowAt(6).hostName, "third");
    table.announceInsertions();  // nothing held: nothing said
    EXPECT_EQ(inserted.count(), 2);
}

// Held rows in more runs than the table announces one by one come as one
// layout change: no rowsInserted, persistent indexes still on their rows, and
// the new rows' positions named once they are all in. Up to that many runs,
// a rowsInserted each. (The fixture's model tester checks both forms.)
TEST_F(DeviceTableTest, ManyScatteredHeldRowsAreAnnouncedAsOneLayoutChange) {
    const int most = int(DeviceTable::kMostRunsAnnouncedApart);
    for (const int runs : {most, most + 1}) {
        table.clear();
        for (int i = 0; i < runs + 1; ++i) table.addRow(QStringLiteral("10.1.%1.1").arg(i), {}, {}, {});
        const QPersistentModelIndex last = table.index(table.rowCount() - 1, DeviceTable::IPColumn);
        const QString lastIP = last.data().toString();
        QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
        QSignalSpy layoutChanged(&table, &QAbstractItemModel::layoutChanged);
        QSignalSpy scattered(&table, &DeviceTable::scatteredRowsInserted);

        // Each new row right after a listed one: a run of its own.
        table.holdInsertions();
        for (int i = runs - 1; i >= 0; --i) table.addRow(QStringLiteral("10.1.%1.2").arg(i), {}, {}, {});
        table.announceInsertions();

        QStringList expected;
        for (int i = 0; i < runs + 1; ++i) expected << QStringLiteral("10.1.%1.1").arg(i) << QStringLiteral("10.1.%1.2").arg(i);
        expected.removeLast();
        std::sort(expected.begin(), expected.end(), ipTextLess);
        EXPECT_EQ(modelIps(table), expected) << runs << " runs";
        EXPECT_EQ(last.data().toString(), lastIP) << runs << " runs";
        EXPECT_EQ(last.row(), expected.indexOf(lastIP)) << runs << " runs";
        QList<int> newPositions;
        for (int position = 0; position < expected.size(); ++position)
            if (expected[position].endsWith(u".2")) newPositions << position;
        if (runs <= most) {
            EXPECT_EQ(inserted.count(), runs);
            EXPECT_EQ(layoutChanged.count(), 0);
            EXPECT_EQ(scattered.count(), 0);
        } else {
            EXPECT_EQ(inserted.count(), 0);
            EXPECT_EQ(layoutChanged.count(), 1);
            ASSERT_EQ(scattered.count(), 1);
            EXPECT_EQ(scattered[0][0].value<QList<int>>(), newPositions);
        }
    }
}

// Rows of one address stand in catalogue order, so a held row may go before
// rows of its address that the views know already.
TEST_F(DeviceTableTest, HeldRowsOfAnEarlierProtocolAreAnnouncedWhereTheyStand) {
    const auto add = [this](const char* ip, int protocol, const char* name) {
        DeviceRow row{ip, name, {}, {}};
        row.protocol = protocol;
        table.addRow(row);
    };
    const auto modelNames = [this] {
        QStringList names;
        for (int r = 0; r < table.rowCount(); ++r) names << table.data(table.index(r, DeviceTable::HostNameColumn)).toString();
        return names;
    };
    add("10.0.0.2", Protocol::ArtNet, "node 2");
    add("10.0.0.3", Protocol::ArtNet, "node 3");
    QSignalSpy inserted(&table, &QAbstractItemModel::rowsInserted);
    table.holdInsertions();
    add("10.0.0.2", Protocol::NDI, "camera");
    add("10.0.0.3", Protocol::LiveWire, "studio");
    add("10.0.0.2", Protocol::IPAudioModule, "module");
    EXPECT_EQ(modelNames(), (QStringList{"node 2", "node 3"}));

    table.announceInsertions();
    EXPECT_EQ(insertedRuns(inserted), (std::vector<std::pair<int, int>>{{0, 1}, {4, 4}}));
    EXPECT_EQ(modelNames(), (QStringList{"module", "camera", "node 2", "node 3", "studio"}));
}

// An update, a delete or a confirmation while rows are held first announces
// them, so its own signal names the row at the position the views know.
TEST_F(DeviceTableTest, AnUpdateDeleteOrConfirmationAnnouncesTheHeldRowsFirst) {
    table.addRow("10.0.0.5", "five", {}, {});
    std::vector<std::string> heard;
    QObject::connect(&table, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int) { heard.push_back("inserted " + std::to_string(first)); });
    QObject::connect(&table, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex&) {
        heard.push_back("changed " + std::to_string(from.row()));
    });
    QObject::connect(&table, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int) { heard.push_back("removed " + std::to_string(first)); });
    table.holdInsertions();
    table.addRow("10.0.0.1", {}, {}, {});
    table.updateRow(table.findRowByIP("10.0.0.5"), "FIVE", {}, {});
    table.addRow("10.0.0.2", {}, {}, {});
    table.deleteRow(table.findRowByIP("10.0.0.1"));
    table.addRow("10.0.0.9", {}, {}, {});
    table.announceInsertions();
    EXPECT_EQ(heard, (std::vector<std::string>{"inserted 0", "changed 1", "inserted 1", "removed 0", "inserted 2"}));
    EXPECT_EQ(modelIps(table), (QStringList{"10.0.0.2", "10.0.0.5", "10.0.0.9"}));
    EXPECT_EQ(table.data(table.index(1, DeviceTable::HostNameColumn)).toString(), "FIVE");

    // A confirmation, too: the command line's watch finds the row by its position.
    QObject::connect(&table, &DeviceTable::rowConfirmed, [&](int position) { heard.push_back("confirmed " + std::to_string(position)); });
    heard.clear();
    table.holdInsertions();
    table.addRow("10.0.0.0", {}, {}, {});
    table.confirmRow(table.findRowByIP("10.0.0.5"));
    table.announceInsertions();
    EXPECT_EQ(heard, (std::vector<std::string>{"inserted 0", "confirmed 2"}));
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
        for (const QString& ip : addresses.mid(start, 50)) table.addRow(ip, {}, {}, {});
        table.announceInsertions();
    }
    EXPECT_EQ(modelIps(table), expected);
    table.holdInsertions();
    table.addRow("10.0.0.1", {}, {}, {});
    table.clear();
    table.addRow("10.0.0.2", {}, {}, {});
    EXPECT_EQ(table.rowCount(), 0);
    table.announceInsertions();
    EXPECT_EQ(modelIps(table), (QStringList{"10.0.0.2"}));
}

TEST_F(DeviceTableTest, RepeatedAnswersAreMergedOnlyWhenAsked) {
    QSignalSpy confirmed(&table, &DeviceTable::rowConfirmed);
    const auto addModule = [this](const char* ip, const char* name, const char* mac, const char* extra) {
        return table.addRow(ip, name, mac, extra);
    };
    addModule("10.0.0.5", "amp", "m1", "Firm:01.0a");
    addModule("10.0.0.5", "amp", "m1", "Firm:01.0a");
    EXPECT_EQ(table.count(), 2) << "every answer adds a row";

    table.clear();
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
    EXPECT_EQ(table.count(), 7);
    EXPECT_EQ(confirmed.count(), 1);
}

TEST_F(DeviceTableTest, ModelShowsSixColumnsWithCaptions) {
    table.addRow("10.0.0.1", "host", "", "info");
    EXPECT_EQ(table.columnCount(), 6);
    const char* captions[] = {"IP", "Host name", "MAC Address", "Extra Info", "Protocol", "Site"};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(table.headerData(c, Qt::Horizontal).toString(), captions[c]);
    EXPECT_EQ(table.data(table.index(0, DeviceTable::SiteColumn)).toString(), "this computer");
    EXPECT_EQ(table.data(table.index(0, DeviceTable::ProtocolColumn)).toString(), "") << "no protocol said";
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

// A change whose host name the decoder left to the table: UTF-8 bytes with an
// invalid one, which the table shows as "c\uFFFD" where it keeps the name.
RowChange withUnconvertedHostName(RowChange::Kind kind, const char* extraInfo) {
    static const QByteArray bytes("c\xff");
    RowChange change{kind, {"10.0.0.7", "", "", extraInfo}, false};
    change.unconvertedHostName = {reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size(), utf8ToText};
    return change;
}

// A change whose Extra Info the decoder left to the table, its host name "c".
RowChange withUnconvertedExtraInfo(RowChange::Kind kind, const QByteArray& extraInfo) {
    static QList<QByteArray> kept;  // the bytes outlive the change, as a datagram does
    kept << extraInfo;
    RowChange change{kind, {"10.0.0.7", "c", "", ""}, false};
    change.unconvertedExtraInfo = {reinterpret_cast<const std::uint8_t*>(kept.last().constData()), extraInfo.size(),
                                   utf8ToText};
    return change;
}

// Comparing unconverted bytes with a text gives what converting them first
// would give, in every conversion and on either side of its ASCII shortcut.
TEST(UnconvertedTextTest, EqualsAsItsConversionWould) {
    const QByteArray bytes[] = {"PC ", "PC", QByteArray("PC \0x", 5), "Caf\xc3\xa9", "Caf\xe9", "c\xff", "", "\xe9"};
    const QString texts[] = {"PC ", "PC", "PC x", QString::fromUtf8("Café"), QString("c") + QChar(0xFFFD), "", "é"};
    // The UTF-8-or-8-bit ones match "Caf\xc3\xa9" and "Caf\xe9" both to "Café".
    const struct {
        QString (*convert)(const std::uint8_t*, qsizetype);
        int matches;
    } conversions[] = {{utf8ToText, 6}, {ansiToText, 6}, {widenToText, 6}, {utf8OrAnsiToText, 7}, {utf8OrWidenToText, 7}};
    for (const auto& [convert, matches] : conversions) {
        int equal = 0;
        for (const QByteArray& b : bytes)
            for (const QString& text : texts) {
                const UnconvertedText unconverted{reinterpret_cast<const std::uint8_t*>(b.constData()), b.size(), convert};
                EXPECT_EQ(unconverted.equals(text), unconverted.text() == text) << b.toHex().toStdString() << " "
                                                                                << text.toStdString();
                equal += unconverted.equals(text);
            }
        EXPECT_EQ(equal, matches);
    }
}

// A decoder's change, applied to a table that lists 10.0.0.7 twice (two
// services) and knows 10.0.0.1 as the machine's own address.
TEST_F(DeviceTableTest, AppliesEachKindOfRowChange) {
    using Kind = RowChange::Kind;
    const char* const c = "c\xef\xbf\xbd";  // UTF-8 of "c\uFFFD"
    const struct {
        const char* name;
        RowChange change;
        QStringList rows;   // "ip|host|extra" afterwards
        int confirmed = -1;  // the row confirmed, if any
    } cases[] = {
        {"nothing", {Kind::Nothing, {"10.0.0.9", "x", "", ""}}, {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"append a listed IP", {Kind::Append, {"10.0.0.7", "c", "", "one"}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two", "10.0.0.7|c|one"}},
        {"update the first row of the IP", {Kind::AddOrUpdate, {"10.0.0.7", "c", "", "three"}},
         {"10.0.0.7|c|three", "10.0.0.7|b|two"}},
        {"add a new IP", {Kind::AddOrUpdate, {"10.0.0.10", "c", "", ""}},
         {"10.0.0.10|c|", "10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"listed (IP, Extra Info)", {Kind::AddUnlessListed, {"10.0.0.7", "c", "", "two"}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}, 1},
        {"unlisted (IP, Extra Info)", {Kind::AddUnlessListed, {"10.0.0.7", "c", "", "three"}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two", "10.0.0.7|c|three"}},
        {"remove (IP, Extra Info)", {Kind::Remove, {"10.0.0.7", "", "", "two"}, false}, {"10.0.0.7|a|one"}},
        {"remove what is not listed", {Kind::Remove, {"10.0.0.7", "", "", "three"}, false},
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"remove the IP's row of that name", {Kind::RemoveNamed, {"10.0.0.7", "a", "", ""}}, {"10.0.0.7|b|two"}},
        {"remove the IP's first row, no name given", {Kind::RemoveNamed, {"10.0.0.7", "", "", ""}},
         {"10.0.0.7|b|two"}},
        {"remove by a name the first row does not hold", {Kind::RemoveNamed, {"10.0.0.7", "b", "", ""}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"remove by name from the own address", {Kind::RemoveNamed, {"10.0.0.1", "", "", ""}},
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"the own address", {Kind::AddOrUpdate, {"10.0.0.1", "me", "", ""}}, {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"the own address, where it counts like any other", {Kind::AddUnlessListed, {"10.0.0.1", "me", "", ""}, false},
         {"10.0.0.1|me|", "10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"append, host name unconverted", withUnconvertedHostName(Kind::Append, "one"),
         {"10.0.0.7|a|one", "10.0.0.7|b|two", QString("10.0.0.7|%1|one").arg(c)}},
        {"update, host name unconverted", withUnconvertedHostName(Kind::AddOrUpdate, "three"),
         {QString("10.0.0.7|%1|three").arg(c), "10.0.0.7|b|two"}},
        {"unlisted, host name unconverted", withUnconvertedHostName(Kind::AddUnlessListed, "three"),
         {"10.0.0.7|a|one", "10.0.0.7|b|two", QString("10.0.0.7|%1|three").arg(c)}},
        {"listed, host name unconverted: the row keeps its own", withUnconvertedHostName(Kind::AddUnlessListed, "two"),
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}, 1},
        {"remove by an unconverted name the first row does not hold", withUnconvertedHostName(Kind::RemoveNamed, ""),
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}},
        {"listed, Extra Info unconverted", withUnconvertedExtraInfo(Kind::AddUnlessListed, "two"),
         {"10.0.0.7|a|one", "10.0.0.7|b|two"}, 1},
        {"unlisted, Extra Info unconverted", withUnconvertedExtraInfo(Kind::AddUnlessListed, "tw\xc3\xb6"),
         {"10.0.0.7|a|one", "10.0.0.7|b|two", QString::fromUtf8("10.0.0.7|c|twö")}},
        {"unlisted, Extra Info unconverted up to its zero", withUnconvertedExtraInfo(Kind::AddUnlessListed, QByteArray("tw\0o", 4)),
         {"10.0.0.7|a|one", "10.0.0.7|b|two", "10.0.0.7|c|tw"}},
        {"remove, Extra Info unconverted", withUnconvertedExtraInfo(Kind::Remove, "two"), {"10.0.0.7|a|one"}},
        {"append, Extra Info unconverted", withUnconvertedExtraInfo(Kind::Append, "one"),
         {"10.0.0.7|a|one", "10.0.0.7|b|two", "10.0.0.7|c|one"}},
    };
    table.setLocalAddressQuery([] { return QStringLiteral("10.0.0.1"); });
    for (const auto& c : cases) {
        table.clear();
        table.addRow("10.0.0.7", "a", "", "one");
        table.addRow("10.0.0.7", "b", "", "two");
        QList<int> confirmed;
        const auto connection =
            QObject::connect(&table, &DeviceTable::rowConfirmed, [&](int position) { confirmed << position; });
        table.apply(c.change);
        QObject::disconnect(connection);
        EXPECT_EQ(confirmed, c.confirmed < 0 ? QList<int>{} : QList<int>{c.confirmed}) << c.name;
        QStringList rows;
        for (int i = 0; i < table.rowCount(); ++i)
            rows << table.rowAt(i).ip + "|" + table.rowAt(i).hostName + "|" + table.rowAt(i).extraInfo;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// Rows of several protocols at one address: a change finds, updates and
// removes rows of its own protocol only, and a new row takes its place among
// the address's rows in catalogue order.
TEST_F(DeviceTableTest, AChangeAppliesAmongTheRowsOfItsOwnProtocol) {
    using Kind = RowChange::Kind;
    auto change = [](Kind kind, int protocol, const char* host, const char* extra) {
        RowChange c{kind, {"10.0.0.7", host, "", extra}, false};
        c.row.protocol = protocol;
        return c;
    };
    const struct {
        const char* name;
        RowChange change;
        QStringList rows;  // "protocol|host|extra" afterwards
    } cases[] = {
        {"another protocol's reply adds its own row, in catalogue order",
         change(Kind::AddOrUpdate, Protocol::ArtNet, "node", ""), {"1|amp|", "3|ctl|one", "6|node|", "7|lw|"}},
        {"a protocol listed first goes first", change(Kind::Append, Protocol::IPAudioModule, "mod", ""),
         {"0|mod|", "1|amp|", "3|ctl|one", "7|lw|"}},
        {"its own row is updated", change(Kind::AddOrUpdate, Protocol::Tavelorn, "amp2", ""),
         {"1|amp2|", "3|ctl|one", "7|lw|"}},
        {"the same service of another protocol is not listed", change(Kind::AddUnlessListed, Protocol::NDI, "src", "one"),
         {"1|amp|", "2|src|one", "3|ctl|one", "7|lw|"}},
        {"nor removed", change(Kind::Remove, Protocol::DanteDevice, "", "one"), {"1|amp|", "3|ctl|one", "7|lw|"}},
        {"its own is", change(Kind::Remove, Protocol::DanteController, "", "one"), {"1|amp|", "7|lw|"}},
        {"removal by name", change(Kind::RemoveNamed, Protocol::LiveWire, "", ""), {"1|amp|", "3|ctl|one"}},
        {"the next address goes after all of these, whatever its protocol",
         [&] {
             RowChange next = change(Kind::Append, Protocol::IPAudioModule, "mod", "");
             next.row.ip = "10.0.0.8";
             return next;
         }(),
         {"1|amp|", "3|ctl|one", "7|lw|", "0|mod|"}},
    };
    for (const auto& c : cases) {
        table.clear();
        for (const auto& [protocol, host, extra] :
             {std::tuple{Protocol::LiveWire, "lw", ""}, {Protocol::Tavelorn, "amp", ""}, {Protocol::DanteController, "ctl", "one"}}) {
            DeviceRow row{"10.0.0.7", host, "", extra};
            row.protocol = protocol;
            table.addRow(row);
        }
        table.apply(c.change);
        QStringList rows;
        for (int i = 0; i < table.count(); ++i)
            rows << QString::number(table.rowAt(i).protocol) + "|" + table.rowAt(i).hostName + "|" + table.rowAt(i).extraInfo;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// Rounds every 10 s from t = 10: a row is gone once three whole rounds went by
// without hearing from it, and live again when it is heard.
TEST_F(DeviceTableTest, ARowNotHeardForThreeWholeRoundsIsGoneUntilHeardAgain) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    auto at = [&](int seconds) { return t0.addSecs(seconds); };
    auto heard = [&](const char* ip, int seconds) {
        RowChange change{RowChange::Kind::AddOrUpdate, {ip, "h", "", ""}, false};
        change.row.lastSeenMSecs = at(seconds).toMSecsSinceEpoch();
        table.apply(change);
    };
    auto gone = [&] {
        QStringList ips;
        for (int r = 0; r < table.count(); ++r)
            if (table.isGone(r)) ips << table.rowAt(r).ip;
        return ips;
    };
    QList<QList<int>> roles;
    QObject::connect(&table, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& changed) { roles << changed; });
    heard("10.0.0.1", 1);
    heard("10.0.0.2", 1);
    table.addRow("10.0.0.3", "", "", "");  // says nothing of its hearing: never gone
    const struct {
        int roundAt;
        const char* hear = nullptr;  // heard a second after the round started
        QStringList gone{};
    } rounds[] = {
        {10}, {20, "10.0.0.2"}, {30}, {40, nullptr, {"10.0.0.1"}}, {50, "10.0.0.1"}, {60, nullptr, {"10.0.0.2"}}, {70, nullptr, {"10.0.0.2"}},
        {80, nullptr, {"10.0.0.2"}}, {90, nullptr, {"10.0.0.1", "10.0.0.2"}},
    };
    for (const auto& round : rounds) {
        table.startRound(at(round.roundAt));
        if (round.hear) heard(round.hear, round.roundAt + 1);
        EXPECT_EQ(gone(), round.gone) << "round at " << round.roundAt;
    }
    EXPECT_TRUE(table.data(table.index(0, 0), DeviceTable::GoneRole).toBool());
    EXPECT_TRUE(roles.contains(QList<int>{DeviceTable::GoneRole}));

    // Heard again: live at once, and the views are told.
    roles.clear();
    heard("10.0.0.2", 91);
    EXPECT_EQ(gone(), QStringList{"10.0.0.1"});
    EXPECT_TRUE(roles.contains(QList<int>{DeviceTable::GoneRole}));

    // A new scan counts its rounds anew.
    table.clear();
    heard("10.0.0.1", 100);
    for (int r = 1; r <= 3; ++r) table.startRound(at(100 + 10 * r));
    EXPECT_EQ(gone(), QStringList{});
    table.startRound(at(140));
    EXPECT_EQ(gone(), QStringList{"10.0.0.1"});
}

// The same rule with another number of rounds: one silent round makes a row gone.
TEST_F(DeviceTableTest, TheNumberOfSilentRoundsCanBeSet) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    RowChange change{RowChange::Kind::AddOrUpdate, {"10.0.0.1", "h", "", ""}, false};
    change.row.lastSeenMSecs = t0.addSecs(1).toMSecsSinceEpoch();
    table.apply(change);
    table.setRoundsBeforeGone(1);
    table.startRound(t0.addSecs(10));
    EXPECT_FALSE(table.isGone(0));
    table.startRound(t0.addSecs(20));
    EXPECT_TRUE(table.isGone(0)) << "the round from 10 s went by without it";
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    table.setRoundsBeforeGone(3);
    EXPECT_FALSE(table.isGone(0)) << "another number counts its rounds anew";
    EXPECT_EQ(changed.count(), 1) << "and the views hear of it";
}

// Rows with an identity of their own: one row per (protocol, key), whatever
// IP it comes from, removed by its key; a row that left the table (by any
// path) frees its key.
RowChange keyed(RowChange::Kind kind, const char* key, const char* ip, const char* extraInfo = "", int protocol = 9) {
    RowChange change{kind, {ip, QStringLiteral("h"), QString(), extraInfo, protocol}, false};
    change.key = QString::fromLatin1(key);
    return change;
}

struct KeyedCase {
    const char* name;
    std::vector<RowChange> changes;
    QStringList rows;  // "IP|Extra Info|protocol"
};
void PrintTo(const KeyedCase& c, std::ostream* out) { *out << c.name; }

class KeyedRowsTest : public testing::TestWithParam<KeyedCase> {};

TEST_P(KeyedRowsTest, OneRowPerKeyOfAProtocol) {
    DeviceTable table;
    QAbstractItemModelTester tester{&table, QAbstractItemModelTester::FailureReportingMode::Fatal};
    table.addRow(DeviceRow{"10.0.0.5", "plain", "", "a", 9});  // not keyed: no change by key touches it
    for (const RowChange& change : GetParam().changes) table.apply(change);
    QStringList rows;
    for (int i = 0; i < table.count(); ++i) {
        const DeviceRow& row = table.rowAt(i);
        if (row.hostName != "plain") rows << QStringLiteral("%1|%2|%3").arg(row.ip, row.extraInfo).arg(row.protocol);
    }
    EXPECT_EQ(rows, GetParam().rows);
    EXPECT_EQ(table.count(), rows.size() + 1) << "the row without a key stays";
}

using Kind = RowChange::Kind;
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedRowsTest,
    testing::Values(
        KeyedCase{"UpdatedInPlace", {keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one"),
                                     keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "two")}, {"10.0.0.7|two|9"}},
        KeyedCase{"TwoKeysOfOneAddress", {keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one"),
                                          keyed(Kind::AddOrUpdateKeyed, "B", "10.0.0.7", "two")},
                  {"10.0.0.7|one|9", "10.0.0.7|two|9"}},
        KeyedCase{"AKeyFromAnotherAddressMovesInOrder", {keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one"),
                                                         keyed(Kind::AddOrUpdateKeyed, "B", "10.0.0.2", "two"),
                                                         keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.1", "three")},
                  {"10.0.0.1|three|9", "10.0.0.2|two|9"}},
        KeyedCase{"RemovedByItsKeyOnly", {keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one"),
                                          keyed(Kind::AddOrUpdateKeyed, "B", "10.0.0.7", "two"),
                                          keyed(Kind::RemoveKeyed, "A", "10.0.0.99"), keyed(Kind::RemoveKeyed, "C", "10.0.0.7")},
                  {"10.0.0.7|two|9"}},
        KeyedCase{"KeysArePerProtocol", {keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one", 9),
                                         keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "two", 10),
                                         keyed(Kind::RemoveKeyed, "A", "10.0.0.7", "", 9)},
                  {"10.0.0.7|two|10"}},
        KeyedCase{"AddedAgainAfterItsRemoval", {keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one"),
                                                keyed(Kind::RemoveKeyed, "A", "10.0.0.7"),
                                                keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.8", "two")},
                  {"10.0.0.8|two|9"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTableTest, AKeyedRowLeavingByAnyPathFreesItsKey) {
    table.apply(keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one"));
    table.deleteRow(0);
    table.apply(keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "two"));
    table.apply(keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "three"));
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.rowAt(0).extraInfo, "three");

    table.clear();
    table.apply(keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "four"));
    EXPECT_EQ(table.count(), 1);

    // A keyed row the full table dropped holds no key.
    table.clear();
    table.setMaxRows(1);
    table.addRow("10.0.0.1", "", "", "");
    table.apply(keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "five"));
    table.deleteRow(0);
    table.apply(keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "six"));
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.rowAt(0).extraInfo, "six");
}

// A change that carries part of a row makes the whole of it and the listed
// row; the merge is asked only where a row of the key is listed.
TEST_F(DeviceTableTest, AKeyedChangeMergesWithItsListedRow) {
    const auto appendListed = [](const DeviceRow& listed, RowChange& change) {
        change.row.extraInfo = listed.extraInfo + "+" + change.row.extraInfo;
    };
    RowChange change = keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "one");
    change.mergeWithListed = appendListed;
    table.apply(change);
    change.row.extraInfo = "two";
    table.apply(change);
    change.row.ip = "10.0.0.8";
    change.row.extraInfo = "three";
    table.apply(change);
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.rowAt(0).ip, "10.0.0.8");
    EXPECT_EQ(table.rowAt(0).extraInfo, "one+two+three");
}

// A row whose device announces every 10 s outlasts three rounds of 2 s, and
// is gone once three of its intervals went by; a row of the same rounds that
// says no interval is gone after the rounds alone.
TEST_F(DeviceTableTest, AListenOnlyRowIsGoneOnlyAfterItsOwnIntervals) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    RowChange announcing = keyed(Kind::AddOrUpdateKeyed, "A", "10.0.0.7", "sACN");
    announcing.row.lastSeenMSecs = t0.addSecs(1).toMSecsSinceEpoch();
    announcing.row.announceIntervalMSecs = 10000;
    RowChange asked{Kind::AddOrUpdate, {"10.0.0.8", "h", "", "asked", 0}, false};
    asked.row.lastSeenMSecs = announcing.row.lastSeenMSecs;
    table.apply(announcing);
    table.apply(asked);
    int round = 0;
    for (; round <= 20; ++round) {
        table.startRound(t0.addSecs(2 * round));
        EXPECT_EQ(table.isGone(1), round >= 4) << "the asked row, round at " << 2 * round << " s";
        if (table.isGone(0)) break;
    }
    EXPECT_EQ(2 * round, 32) << "gone at the first round start 30 s or more after it was heard at 1 s";
    ASSERT_TRUE(table.isGone(0));

    // Heard again with a shorter interval: the new one counts.
    announcing.row.lastSeenMSecs = t0.addSecs(40).toMSecsSinceEpoch();
    announcing.row.announceIntervalMSecs = 1000;
    table.apply(announcing);
    EXPECT_FALSE(table.isGone(0));
    for (int second = 42; second <= 50; second += 2) table.startRound(t0.addSecs(second));
    EXPECT_TRUE(table.isGone(0)) << "three rounds and three seconds went by";
}

// Packed keys order IPv4 texts as ipTextLess does; any other text is left to
// the text order.
TEST(RowIndexTest, PackedKeysOrderAsTheirTexts) {
    const QStringList packed{"", "0", "1", "1.2", "1.10", "12", "10.0.0.1", "10.0.0.10", "10.0.0.9",
                             "9", "...", "255.255.255.255", "123456789012345"};
    for (const QString& a : packed) {
        ASSERT_NE(RowIndex::sortKey(a), RowIndex::kUnpacked) << a.toStdString();
        for (const QString& b : packed)
            EXPECT_EQ(RowIndex::sortKey(a) < RowIndex::sortKey(b), ipTextLess(a, b)) << a.toStdString() << " " << b.toStdString();
    }
    for (const char* text : {"1:2", "a.b", "10.0.0.9a", " 1", "1234567890123456", "1000.0.0.0.0.0.0.1"})
        EXPECT_EQ(RowIndex::sortKey(text), RowIndex::kUnpacked) << text;
}

// The index over rows its owner keeps in slots: a row's place among the rows
// of its address (catalogue order), bounds, lookups and erasure.
TEST(RowIndexTest, PlacesFindsAndErasesRowsKeptInSlots) {
    QList<DeviceRow> slotRows;
    RowIndex index(slotRows);
    const auto add = [&](const char* ip, int protocol) {
        DeviceRow row{ip, {}, {}, {}};
        row.protocol = protocol;
        slotRows.push_back(row);
        const RowIndex::SortKey key = RowIndex::sortKey(row.ip);
        const std::size_t position = index.placeOf(row, key);
        index.insert(position, std::uint32_t(slotRows.size() - 1), key);
        return position;
    };
    EXPECT_EQ(add("10.0.0.2", 6), 0u);
    EXPECT_EQ(add("10.0.0.1", 6), 0u);
    EXPECT_EQ(add("10.0.0.2", 1), 1u) << "before the later protocol at its address";
    EXPECT_EQ(add("10.0.0.2", 7), 3u) << "after the earlier ones";
    EXPECT_EQ(add("10.0.0.2", 6), 3u) << "after its own protocol's rows";
    EXPECT_EQ(add("host", 0), 5u) << "a text after every IPv4 text";
    const RowIndex::SortKey key = RowIndex::sortKey("10.0.0.2");
    EXPECT_EQ(index.lowerBound("10.0.0.2", key), 1u);
    EXPECT_EQ(index.upperBound("10.0.0.2", key), 5u);
    EXPECT_EQ(index.find("10.0.0.2"), 1);
    EXPECT_EQ(index.find("host"), 5);
    EXPECT_EQ(index.find("hos"), -1);
    EXPECT_EQ(index.find("10.0.0.3"), -1);
    EXPECT_EQ(index.slotAt(1), 2u);
    EXPECT_EQ(&index.rowAt(3), &slotRows[4]);

    EXPECT_EQ(index.erase(1), 2u);
    EXPECT_EQ(index.find("10.0.0.2"), 1);
    EXPECT_EQ(index.rowAt(1).protocol, 6);
    for (int i = 0; i < 3; ++i) index.erase(1);
    EXPECT_EQ(index.find("10.0.0.2"), -1) << "the text left with its last row";
    EXPECT_EQ(index.find("host"), 1);
    EXPECT_THROW(index.checkedSlotAt(2), std::out_of_range);
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find("10.0.0.1"), -1);
}

// Rows 10.0.0.1, .3 and .5 the views know, then .4, .2, .6 and .7 held.
class HeldInsertionsTest : public testing::Test {
protected:
    void add(const QString& ip) {
        slotRows.push_back(DeviceRow{ip, {}, {}, {}});
        const RowIndex::SortKey key = RowIndex::sortKey(ip);
        const auto slot = std::uint32_t(slotRows.size() - 1);
        index.insert(index.placeOf(slotRows.back(), key), slot, key);
        if (held.holding()) held.noteAdded(slot);
    }
    void SetUp() override {
        for (const char* ip : {"10.0.0.1", "10.0.0.3", "10.0.0.5"}) add(ip);
        held.hold();
        for (const char* ip : {"10.0.0.4", "10.0.0.2", "10.0.0.6", "10.0.0.7"}) add(ip);
    }
    std::vector<std::size_t> modelPositions() const {
        std::vector<std::size_t> positions;
        for (std::size_t row = 0; row + held.unannounced() < index.size(); ++row)
            positions.push_back(held.positionOfModelRow(int(row), index));
        return positions;
    }

    QList<DeviceRow> slotRows;
    RowIndex index{slotRows};
    HeldInsertions held;
};

// Where the held rows stand, which position each model row is, and the runs
// announced in ascending order, each shifting the model rows after it.
TEST_F(HeldInsertionsTest, MapsModelRowsAndAnnouncesRunsInOrder) {
    using Positions = std::vector<std::size_t>;
    EXPECT_EQ(held.unannounced(), 4u);
    EXPECT_EQ(held.positions(index), (Positions{1, 3, 5, 6}));
    EXPECT_EQ(modelPositions(), (Positions{0, 2, 4}));
    EXPECT_FALSE(held.scattered(index));

    const struct {
        std::size_t first, last;
        Positions modelPositions;  // after the run is announced
    } runs[] = {{1, 1, {0, 1, 2, 4}}, {3, 3, {0, 1, 2, 3, 4}}, {5, 6, {0, 1, 2, 3, 4, 5, 6}}};
    for (const auto& expected : runs) {
        const std::optional<HeldInsertions::Run> run = held.nextRun(index);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->first, expected.first);
        EXPECT_EQ(run->last, expected.last);
        held.markAnnounced(*run);
        EXPECT_EQ(modelPositions(), expected.modelPositions) << "after the run from " << expected.first;
    }
    EXPECT_FALSE(held.nextRun(index).has_value());
    EXPECT_EQ(held.unannounced(), 0u);
    EXPECT_TRUE(held.holding());
    held.forget();
    EXPECT_TRUE(held.empty());

    // A row added after the positions were asked for is among them.
    add("10.0.0.0");
    EXPECT_EQ(held.positions(index), (Positions{0}));
    EXPECT_EQ(modelPositions(), (Positions{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(HeldInsertionsTest, MoreRunsThanAnnouncedApartAreScattered) {
    const std::size_t most = HeldInsertions::kMostRunsAnnouncedApart;
    for (const std::size_t runs : {std::size_t{1}, most, most + 1}) {
        held.forget();
        slotRows.clear();
        index.clear();
        held.stopHolding();
        for (std::size_t i = 0; i < runs; ++i) add(QStringLiteral("10.1.%1.1").arg(i));
        held.hold();
        for (std::size_t i = 0; i < runs; ++i) add(QStringLiteral("10.1.%1.2").arg(i));
        EXPECT_EQ(held.scattered(index), runs > most) << runs << " runs";
        EXPECT_EQ(held.unannounced(), runs);
    }
}

}  // namespace
