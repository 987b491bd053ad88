/*
 * Checks the writers of the device table, CSV and JSON, and the reader that takes the CSV back.
 * CSV is compared as exact text and also read back, to show that commas, quotes and line breaks in
 * a device's texts survive the way out and in. JSON is parsed and its members compared;
 * documentJson then builds the same document through Qt's own classes, and formatJson has to match
 * it byte for byte. protocolOfLabel links the labels in a CSV to the protocol indexes the rows
 * hold.
 */
#include "table/TableWriters.h"

#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "table/TableReader.h"
#include "tests/support/Rfc4180.h"
#include "tests/support/SampleRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

using samples::hostileText;
using samples::sampleRows;

// Quotes go round a field with a comma, a quote, a line break or another control character, C1
// ones such as U+0085 included. Outer spaces and other non-ASCII text do not call for them.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* name;
        QString text;
        QString field;
    };
    const std::vector<Case> cases{
        {"plain", QStringLiteral("Stage Box"), QStringLiteral("Stage Box")},
        {"empty", QString(), QString()},
        {"comma", QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {"quotes doubled", QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {"line feed", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
        {"carriage return", QStringLiteral("a\rb"), QStringLiteral("\"a\rb\"")},
        {"other control byte", QStringLiteral("a\x01"), QStringLiteral("\"a\x01\"")},
        {"C1 control", QStringLiteral("a\u0085"), QStringLiteral("\"a\u0085\"")},
        {"spaces kept unquoted", QStringLiteral(" a "), QStringLiteral(" a ")},
        {"non-ASCII unquoted", QStringLiteral("\u00e9\u6f22"), QStringLiteral("\u00e9\u6f22")},
    };
    for (const Case& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.name;
}

// The two sample rows show the optional cells both ways: the first has a time and an interface,
// the second neither, so it ends in two empty cells. The comma in the second's Extra Info is what
// puts quotes round it.
TEST(FormatCsv, WritesAHeaderAndOneCrLfRecordPerRow) {
    EXPECT_EQ(formatCsv(sampleRows()), QStringLiteral("IP,Host name,MAC Address,Extra Info,Last seen,Interface\r\n"
                                                      "10.0.0.10,Stage Box,02-0e-3a-0b-c4-ff,Firm:01.0a,"
                                                      "2026-12-16T07:15:00.250Z,10.0.0.1\r\n"
                                                      "10.0.0.2,FOH,,\"Firm: 258, OEM: 255\",,\r\n"));
    // Without rows the header still comes out, with its line end.
    EXPECT_EQ(formatCsv({}), QStringLiteral("IP,Host name,MAC Address,Extra Info,Last seen,Interface\r\n"));
    // section keeps the first two lines and drops the line feed after the second, hence the lone
    // carriage return at the end. The Protocol column goes in between Extra Info and Last seen.
    EXPECT_EQ(formatCsv(sampleRows(), true).section(u'\n', 0, 1),
              QStringLiteral("IP,Host name,MAC Address,Extra Info,Protocol,Last seen,Interface\r\n"
                             "10.0.0.10,Stage Box,02-0e-3a-0b-c4-ff,Firm:01.0a,Art-Net DMX,2026-12-16T07:15:00.250Z,10.0.0.1\r"));
}

TEST(FormatCsv, HostileTextsReadBackUnchanged) {
    const std::vector<DeviceRow> rows{
        {QStringLiteral("10.0.0.1"), hostileText(), QStringLiteral("\""), QStringLiteral("\r\n,")},
        {QStringLiteral("10.0.0.2"), QStringLiteral(","), QStringLiteral("\n"), hostileText()},
    };
    const std::vector<QStringList> records = readCsv(formatCsv(rows));
    // One header and two rows: a line break left unquoted would change this count, and a comma
    // would shift the cells compared below.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], columnCaptions() << "Last seen" << "Interface");
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(records[i + 1],
                  (QStringList{rows[i].ip, rows[i].hostName, rows[i].macAddress, rows[i].extraInfo, QString(), QString()}));
}

TEST(SpreadsheetSafeText, PutsAnApostropheBeforeWhatASpreadsheetTakesForAFormula) {
    struct Case {
        const char* name;
        QString text;
        QString safe;
    };
    // The first character alone decides: =, +, -, @, tab or carriage return. "=1" and "'=1" both
    // come out as "'=1", so the original cannot be told from the result.
    const std::vector<Case> cases{
        {"equals", QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("'=HYPERLINK(\"http://x\")")},
        {"plus", QStringLiteral("+1+2"), QStringLiteral("'+1+2")},
        {"minus", QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
        {"at", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {"tab", QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
        {"carriage return", QStringLiteral("\r=1"), QStringLiteral("'\r=1")},
        {"formula sign later on", QStringLiteral("a=b-c"), QStringLiteral("a=b-c")},
        {"leading space", QStringLiteral(" =1"), QStringLiteral(" =1")},
        {"line feed", QStringLiteral("\n=1"), QStringLiteral("\n=1")},
        {"apostrophe already", QStringLiteral("'=1"), QStringLiteral("'=1")},
        {"empty", QString(), QString()},
        {"address", QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")},
    };
    for (const Case& c : cases) EXPECT_EQ(spreadsheetSafeText(c.text), c.safe) << c.name;
}

TEST(FormatCsv, SpreadsheetSafeCellsReadBackWithTheirApostrophe) {
    const std::vector<DeviceRow> rows{
        {QStringLiteral("10.0.0.1"), QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("-"),
         QStringLiteral("@x, \"y\"")},
        {QStringLiteral("10.0.0.2"), QStringLiteral("Stage Box"), QString(), QStringLiteral("\r\n+1")},
    };
    // The apostrophe goes in before the quoting: the cell that starts with @ still holds a comma
    // and quotes, so it is then quoted and its inner quotes doubled. A lone minus gets an
    // apostrophe too, and the last cell gets one for the carriage return it starts with, not for
    // the plus.
    EXPECT_EQ(formatCsv(rows, false, CsvCells::SpreadsheetSafe),
              QStringLiteral("IP,Host name,MAC Address,Extra Info,Last seen,Interface\r\n"
                             "10.0.0.1,'=cmd|' /C calc'!A0,'-,\"'@x, \"\"y\"\"\",,\r\n"
                             "10.0.0.2,Stage Box,,\"'\r\n+1\",,\r\n"));
    // The exact form keeps them as they came.
    const std::vector<QStringList> exact = readCsv(formatCsv(rows));
    ASSERT_EQ(exact.size(), 3u);
    EXPECT_EQ(exact[1], (QStringList{rows[0].ip, rows[0].hostName, rows[0].macAddress, rows[0].extraInfo, "", ""}));
}

TEST(FormatJson, CarriesProtocolInterfaceAndDevicesInTableOrder) {
    std::vector<DeviceRow> rows = sampleRows();
    rows.push_back({QStringLiteral("10.0.0.3"), hostileText(), QStringLiteral("\"\\"), QStringLiteral("\r\n")});
    const QByteArray json = formatJson(5, QStringLiteral("SAP-AES67"), QStringLiteral("0.0.0.0"), rows);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = document.object();
    // QJsonObject gives its keys sorted, so this checks which members there are, not the order
    // they were written in.
    EXPECT_EQ(root.keys(), (QStringList{"devices", "interface", "protocol"}));
    // The document names the scan's protocol, 5, even though the first row says 6 for itself.
    EXPECT_EQ(root["protocol"].toObject(), (QJsonObject{{"index", 5}, {"label", "SAP-AES67"}}));
    EXPECT_EQ(root["interface"].toString(), QStringLiteral("0.0.0.0"));
    const QJsonArray devices = root["devices"].toArray();
    ASSERT_EQ(devices.size(), static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QJsonObject device = devices[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(device.keys(),
                  (QStringList{"extraInfo", "hostName", "interface", "ip", "lastSeen", "macAddress", "protocol"}));
        // The first sample row says its own protocol; the others are the scan's.
        EXPECT_EQ(device["protocol"].toObject(), i == 0 ? protocolJson(6) : root["protocol"].toObject());
        // A row without a time still has lastSeen, as an empty text, so the set of members does
        // not vary from row to row.
        EXPECT_EQ(device["lastSeen"].toString(), i == 0 ? "2026-12-16T07:15:00.250Z" : "");
        EXPECT_EQ(device["interface"].toString(), rows[i].interfaceAddress);
        EXPECT_EQ(device["ip"].toString(), rows[i].ip);
        EXPECT_EQ(device["hostName"].toString(), rows[i].hostName);
        EXPECT_EQ(device["macAddress"].toString(), rows[i].macAddress);
        EXPECT_EQ(device["extraInfo"].toString(), rows[i].extraInfo);
    }
    // The only raw control characters are the line ends of the indentation.
    for (char c : json) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    EXPECT_TRUE(json.endsWith('\n'));
}

// An index outside the catalogue keeps its number and gets an empty label, so the output still
// shows which number it was.
TEST(ProtocolJson, LabelsTheCatalogueAndNothingElse) {
    EXPECT_EQ(protocolJson(0), (QJsonObject{{"index", 0}, {"label", "IP Audio Module"}}));
    EXPECT_EQ(protocolJson(7), (QJsonObject{{"index", 7}, {"label", "LiveWire Advertisement"}}));
    EXPECT_EQ(protocolJson(-1), (QJsonObject{{"index", -1}, {"label", ""}}));
    EXPECT_EQ(protocolJson(8), (QJsonObject{{"index", 8}, {"label", ""}})) << "no protocol of a device";
}

TEST(FormatJson, NoDevicesIsAnEmptyArray) {
    const QJsonObject root =
        QJsonDocument::fromJson(formatJson(5, QStringLiteral("SAP-AES67"), QStringLiteral("10.0.0.2"), {})).object();
    // An empty table gives a list with nothing in it and does not leave the member out, so a
    // program that reads the document needs no special case.
    EXPECT_TRUE(root["devices"].isArray());
    EXPECT_TRUE(root["devices"].toArray().isEmpty());
    EXPECT_EQ(root["interface"].toString(), QStringLiteral("10.0.0.2"));
}

// The Protocol cells the writers put out: a label of the catalogue.
std::optional<int> protocolOfLabel(const QString& text) {
    // The match is exact, case included. Without one the result is nullopt, which the reader
    // reports as an unknown protocol, as for "all" below.
    for (const int index : kProtocolIndexes)
        if (text == listedProtocolLabel(index)) return index;
    return std::nullopt;
}

// The table's reader takes back what its writer wrote: every text, quotes and
// line breaks included, with the line each row starts on, and the protocol
// where the Protocol column is written.
TEST(ReadTableCsv, ReadsBackWhatTheWriterWrote) {
    std::vector<DeviceRow> rows = sampleRows();
    rows[1].protocol = 2;  // every row says its protocol: an empty Protocol cell names none
    // The fifth value is the row's own protocol. 0 is a real one; -1 stands for none.
    rows.push_back({QStringLiteral("10.0.0.3"), hostileText(), QStringLiteral("\""), QStringLiteral("\r\n,"), 0});
    rows.push_back({QStringLiteral("10.0.0.4"), QStringLiteral(","), QStringLiteral("\n"), hostileText(), 1});
    for (const bool withProtocol : {false, true}) {
        SCOPED_TRACE(withProtocol ? "with protocol" : "without protocol");
        auto read = readTableCsv(formatCsv(rows, withProtocol).toUtf8(), protocolOfLabel);
        // The text after << is evaluated when the assertion fails and not before; std::get would
        // throw on a variant that holds the rows.
        ASSERT_TRUE(std::holds_alternative<std::vector<ReadDeviceRow>>(read)) << std::get<TableReadError>(read).message.toStdString();
        const std::vector<ReadDeviceRow>& back = std::get<std::vector<ReadDeviceRow>>(read);
        ASSERT_EQ(back.size(), rows.size());
        int line = 2;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(back[i].row.ip, rows[i].ip);
            EXPECT_EQ(back[i].row.hostName, rows[i].hostName);
            EXPECT_EQ(back[i].row.macAddress, rows[i].macAddress);
            EXPECT_EQ(back[i].row.extraInfo, rows[i].extraInfo);
            // The reader leaves row.protocol at -1 and gives the protocol beside the row, in
            // protocolIndex, which is -1 as well when the column is missing.
            EXPECT_EQ(back[i].row.protocol, -1);
            EXPECT_EQ(back[i].protocolIndex, withProtocol ? rows[i].protocol : -1) << i;
            EXPECT_EQ(back[i].line, line) << i;
            // A record takes one line, and one more for each line feed inside its quoted cells.
            // The row whose MAC address is a line feed thus fills at least two.
            line += 1 + int((rows[i].hostName + rows[i].macAddress + rows[i].extraInfo).count(u'\n'));
        }
    }
}

// Records as a person's editor may leave them: LF alone, blank lines, columns
// in another order, further columns, no Extra Info; and what the reader
// refuses, with its line.
TEST(ReadTableCsv, ReadsWhatAPersonWritesAndNamesTheLineOfAFault) {
    const struct {
        const char* name;
        QByteArray content;
        QStringList rows;  // "line|ip|host|mac|extra|protocol"
        // 0 means the content must be read without an error, as real lines start at 1.
        int errorLine = 0;
        const char* error = "";
    } cases[] = {
        {"LF alone, blank lines", "IP,Host name,MAC Address\n\n10.0.0.1,a,m\n\r\n10.0.0.2,\"b\nc\",\n",
         {"3|10.0.0.1|a|m||-1", "5|10.0.0.2|b\nc|||-1"}},
        {"columns in another order, one more", "Note,MAC Address,Protocol,IP,Host name,Extra Info\r\nx,m,Art-Net DMX,1.2.3.4,h,e",
         {"2|1.2.3.4|h|m|e|6"}},
        {"header only", "IP,Host name,MAC Address\r\n", {}},
        {"nothing", "", {}, 1, "no header row"},
        {"required column missing", "IP,MAC Address\r\n", {}, 1, "the header has no column \"Host name\""},
        {"unknown protocol", "IP,Host name,MAC Address,Protocol\r\n1,h,m,Art-Net DMX\r\n1,h,m,all\r\n", {}, 3,
         "unknown protocol \"all\""},
        {"a quote opened on line 2 never closed", "IP,Host name,MAC Address\r\n1,\"h\r\n\r\n", {}, 2,
         "a quoted field is not closed"},
        {"a fault after a quoted line break", "IP,Host name,MAC Address\r\n1,\"h\r\ni\"x,m\r\n", {}, 3,
         "text after a closing quote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readTableCsv(c.content, protocolOfLabel);
        if (c.errorLine != 0) {
            ASSERT_TRUE(std::holds_alternative<TableReadError>(read));
            EXPECT_EQ(std::get<TableReadError>(read).line, c.errorLine);
            EXPECT_EQ(std::get<TableReadError>(read).message, QString::fromUtf8(c.error));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::vector<ReadDeviceRow>>(read)) << std::get<TableReadError>(read).message.toStdString();
        QStringList rows;
        for (const ReadDeviceRow& r : std::get<std::vector<ReadDeviceRow>>(read))
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(r.line).arg(r.row.ip, r.row.hostName, r.row.macAddress, r.row.extraInfo).arg(r.protocolIndex);
        EXPECT_EQ(rows, c.rows);
    }
}

// What formatJson wrote when it built the whole document as QJsonObjects and
// let QJsonDocument write it: the direct writer must give the same bytes.
QByteArray documentJson(int protocolIndex, const QString& protocolLabel, const QString& interfaceAddress,
                        const std::vector<DeviceRow>& rows, const ExtraColumns& extra) {
    QJsonArray devices;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const DeviceRow& row = rows[position];
        // A time of 0 means the row has none; the null QDateTime stands for that.
        const QDateTime lastSeen =
            row.lastSeenMSecs == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(row.lastSeenMSecs, Qt::UTC);
        QJsonObject device =
            heardDeviceJson(row.protocol >= 0 ? row.protocol : protocolIndex, row, row.interfaceAddress, lastSeen);
        // The order matters: insert replaces a member of the same name, so these members win over
        // the device's own, the plain ones below win over both, and the last of two plain ones
        // with the same name stays.
        if (extra.members) extra.members(position, device);
        std::vector<PlainMember> plain;
        if (extra.plainMembers) extra.plainMembers(position, plain);
        for (const PlainMember& member : plain)
            std::visit([&](const auto& value) { device.insert(member.key, value); }, member.value);
        devices.append(device);
    }
    // The order given here does not reach the output: QJsonObject sorts by name, which makes it
    // devices, interface, protocol.
    const QJsonObject document{{"protocol", QJsonObject{{"index", protocolIndex}, {"label", protocolLabel}}},
                               {"interface", interfaceAddress},
                               {"devices", devices}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

TEST(FormatJson, WritesTheBytesQJsonDocumentWrites) {
    // Texts that need every kind of escape: control characters, quotes and
    // backslashes, DEL and C1, two- three- and four-byte UTF-8, separators,
    // and lone surrogates (a broken pair either way round).
    QString loneSurrogates = QStringLiteral("x");
    loneSurrogates += QChar(0xd800);
    loneSurrogates += QStringLiteral("y");
    loneSurrogates += QChar(0xdc00);
    loneSurrogates += QChar(0xdbff);
    QString highAtEnd = QStringLiteral("end");
    // A high surrogate as the very last unit: a writer that looks ahead for its partner must stop
    // at the end of the text.
    highAtEnd += QChar(0xd83c);
    // U+07FF is the last character that takes two bytes in UTF-8 and U+0800 the first that takes
    // three.
    const QString nonCharacters = QString(QChar(0xfffe)) + QChar(0xffff) + QChar(0xfeff) + QChar(0x7ff) + QChar(0x800);
    std::vector<DeviceRow> rows = sampleRows();
    rows.push_back({QStringLiteral("10.0.0.3"), hostileText(), QStringLiteral("\"\\/"), QStringLiteral("\r\n\b\f\x7f")});
    rows.push_back({loneSurrogates, highAtEnd, nonCharacters, QString()});
    DeviceRow heard{QStringLiteral("10.0.0.4"), QString(), QString(), QString()};
    heard.protocol = 7;
    heard.interfaceAddress = hostileText();
    heard.lastSeenMSecs = 1;
    // With the two samples this makes five rows, which is why the state lists below have five
    // entries.
    rows.push_back(heard);

    struct Case {
        const char* name;
        std::vector<DeviceRow> rows;
        ExtraColumns extra;
    };
    const ExtraColumns siteMembers{
        {QStringLiteral("Site")}, {}, [&](std::size_t position, QJsonObject& device) {
            device.insert("site", position % 2 ? hostileText() : QString());
            device.insert("stale", position % 2 == 0);
            device.insert("agent", QStringLiteral("agent \u00e9"));
        }};
    // Members of other types, before, between and after the device's own, and
    // one that replaces a member of the device.
    const ExtraColumns otherMembers{
        {QStringLiteral("Other")}, {}, [](std::size_t position, QJsonObject& device) {
            // Gives -1 for the first row, so a negative number is written as well.
            device.insert("aaa", static_cast<qint64>(position) - 1);
            device.insert("count", 2.5);
            device.insert("interface", QJsonValue::Null);
            device.insert("nested", QJsonObject{{"list", QJsonArray{1, "two", QJsonObject{{"k", true}}, QJsonArray{}}},
                                                {"empty", QJsonObject{}}});
            device.insert("zz", QJsonArray{"a\nb"});
        }};
    // The members come unsorted and with a repeat. The writer has to sort them in among the
    // device's own, let "replaced" take the place of the address, and keep the second site, not
    // the first.
    ExtraColumns plainSiteMembers{{QStringLiteral("Site")}, {}, {}, [&](std::size_t position, std::vector<PlainMember>& device) {
        device.push_back({QLatin1String("stale"), position % 2 == 0});
        device.push_back({QLatin1String("site"), position % 2 ? hostileText() : QString()});
        device.push_back({QLatin1String("ip"), QStringLiteral("replaced")});
        device.push_back({QLatin1String("agent"), QStringLiteral("agent \u00e9")});
        device.push_back({QLatin1String("site"), QStringLiteral("the last one said")});
    }};
    // Joins both callbacks in one set of columns, so the plain members have to be merged with what
    // the other callback put in.
    ExtraColumns both = otherMembers;
    both.plainMembers = plainSiteMembers.plainMembers;
    const std::vector<Case> cases{
        {"no rows", {}, {}},
        {"with plain members", rows, plainSiteMembers},
        {"with members of both kinds", rows, both},
        {"with joined columns", rows, joinedColumns(plainSiteMembers, stateColumns({RowState::Present, RowState::Missing,
                                                                                  RowState::New, RowState::Gone,
                                                                                  RowState::Present}))},
        {"plain and hostile rows", rows, {}},
        {"with the site members", rows, siteMembers},
        {"with members of every type", rows, otherMembers},
        {"with state members", rows, stateColumns({RowState::Present, RowState::Missing, RowState::New,
                                                   RowState::Gone, RowState::Present})},
    };
    for (const Case& c : cases) {
        // The label and the interface address are texts that need escaping too, so the hostile
        // text is tried there as well as in the rows.
        for (const QString& label : {QStringLiteral("SAP-AES67"), hostileText()}) {
            EXPECT_EQ(formatJson(5, label, hostileText(), c.rows, c.extra),
                      documentJson(5, label, hostileText(), c.rows, c.extra))
                << c.name;
        }
    }
}

TEST(UtcText, WritesWhatQDateTimeWritesForEveryYear) {
    const auto utc = [](int year, int month, int day, int hour, int minute, int second, int msec) {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC).toMSecsSinceEpoch();
    };
    // The times sit at the edges where calendar arithmetic goes wrong: leap days, century years,
    // year ends and both sides of the span from 1970 to 9999. The expected text comes from
    // QDateTime for each, so the years outside that span must also match what Qt writes.
    const std::vector<qint64> times{
        1,                                 // the first millisecond after the epoch
        utc(1970, 12, 31, 23, 59, 59, 999),
        utc(1972, 2, 29, 12, 0, 0, 5),     // a leap day
        utc(2000, 2, 29, 0, 0, 0, 0),      // a leap day of a year divisible by 400
        utc(2000, 3, 1, 0, 0, 0, 0),
        utc(2026, 12, 16, 7, 15, 0, 250),
        utc(2100, 2, 28, 23, 59, 59, 999), // 2100 has no leap day
        utc(2100, 3, 1, 0, 0, 0, 0),
        utc(9999, 12, 31, 23, 59, 59, 999),
        utc(10000, 1, 1, 0, 0, 0, 0),      // past the years written directly
        -1,                                // before the epoch
        utc(1, 1, 1, 0, 0, 0, 0),
    };
    for (const qint64 time : times)
        EXPECT_EQ(utcText(time), QDateTime::fromMSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODateWithMs)) << time;
    // The epoch itself gives no text, since 0 in a row stands for no time; the list above
    // therefore starts at 1.
    EXPECT_EQ(utcText(qint64{0}), QString()) << "0 is not said";
}

}  // namespace
