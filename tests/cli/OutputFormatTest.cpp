#include "Rfc4180.h"
#include "scan/DeviceTable.h"
#include "tools/cli/OutputFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every character a decoder can put into a text: the bytes widened to one
// unit each, and a few beyond Latin-1 that mDNS names may carry.
QString hostileText() {
    QString text = QStringLiteral("a,b \"q\" \r\n\t\\ end\u2028\u202e\u00e9\u6f22\U0001F3B5");
    for (char16_t c = 1; c < 0x100; ++c) text += QChar(c);
    return text;
}

std::vector<DeviceRow> sampleRows() {
    return {
        {QStringLiteral("10.0.0.10"), QStringLiteral("Stage Box"), QStringLiteral("00-0e-3a-0b-c4-ff"),
         QStringLiteral("Firm:01.0a")},
        {QStringLiteral("10.0.0.2"), QStringLiteral("FOH"), QString(), QStringLiteral("Firm: 258, OEM: 255")},
    };
}

TEST(EscapeForTerminal, ShowsEveryControlVisiblyAndKeepsPrintableText) {
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    const std::vector<Case> cases{
        {"plain", QStringLiteral("Stage Left 1"), QStringLiteral("Stage Left 1")},
        {"empty", QString(), QString()},
        {"backslash doubled", QStringLiteral("a\\nb"), QStringLiteral("a\\\\nb")},
        {"tab, line feed, return", QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\\tb\\nc\\rd")},
        {"zero byte", QString(QChar(u'x')) + QChar(0) + QChar(u'y'), QStringLiteral("x\\x00y")},
        {"escape sequence", QStringLiteral("\x1b[2J"), QStringLiteral("\\x1b[2J")},
        {"delete", QStringLiteral("a\x7f"), QStringLiteral("a\\x7f")},
        {"C1 control sequence introducer", QStringLiteral("\u009b31m"), QStringLiteral("\\x9b31m")},
        {"next line", QStringLiteral("a\u0085b"), QStringLiteral("a\\x85b")},
        {"line separator", QStringLiteral("a\u2028b"), QStringLiteral("a\\u{2028}b")},
        {"right-to-left override", QStringLiteral("a\u202eb"), QStringLiteral("a\\u{202e}b")},
        {"Latin-1 letters kept", QStringLiteral("\u00e9\u00ff\u00a0"), QStringLiteral("\u00e9\u00ff\u00a0")},
        {"wide and astral characters kept", QStringLiteral("\u6f22\U0001F3B5"), QStringLiteral("\u6f22\U0001F3B5")},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeForTerminal(c.text), c.shown) << c.name;
}

TEST(EscapeForTerminal, LeavesNoControlCharacterInAnyText) {
    const QString shown = escapeForTerminal(hostileText());
    for (QChar c : shown) {
        EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) << int(c.unicode());
        EXPECT_NE(c.unicode(), 0x2028);
        EXPECT_NE(c.unicode(), 0x202e);
    }
}

TEST(TerminalWidth, CountsColumnsNotCodeUnits) {
    EXPECT_EQ(terminalWidth(QStringLiteral("10.0.0.1")), 8);
    EXPECT_EQ(terminalWidth(QStringLiteral("caf\u00e9")), 4);
    EXPECT_EQ(terminalWidth(QStringLiteral("cafe\u0301")), 4);
    EXPECT_EQ(terminalWidth(QStringLiteral("\u6f22\u5b57")), 4);
    EXPECT_EQ(terminalWidth(QStringLiteral("\U0001F3B5x")), 3);
    EXPECT_EQ(terminalWidth(QString()), 0);
}

TEST(FormatTable, AlignsColumnsUnderTheCaptionsInTableOrder) {
    EXPECT_EQ(formatTable(sampleRows()),
              QStringLiteral("IP         Host name  MAC Address        Extra Info\n"
                             "10.0.0.10  Stage Box  00-0e-3a-0b-c4-ff  Firm:01.0a\n"
                             "10.0.0.2   FOH                           Firm: 258, OEM: 255\n"));
}

TEST(FormatTable, EmptyTableShowsTheCaptionsOnly) {
    EXPECT_EQ(formatTable({}), QStringLiteral("IP  Host name  MAC Address  Extra Info\n"));
}

TEST(FormatTable, AlignsWideCharactersByTheirColumns) {
    const std::vector<DeviceRow> rows{
        {QStringLiteral("10.0.0.1"), QStringLiteral("\u6f22\u5b57"), QStringLiteral("m"), QString()},
        {QStringLiteral("10.0.0.2"), QStringLiteral("abcde"), QStringLiteral("m"), QString()},
    };
    const QStringList lines = formatTable(rows).split(u'\n');
    EXPECT_EQ(lines[1], QStringLiteral("10.0.0.1  \u6f22\u5b57       m"));
    EXPECT_EQ(lines[2], QStringLiteral("10.0.0.2  abcde      m"));
}

TEST(FormatTable, HostileTextsStayOnTheirOwnLine) {
    std::vector<DeviceRow> rows = sampleRows();
    rows.push_back({QStringLiteral("10.0.0.3"), hostileText(), QStringLiteral("x\ny"), QStringLiteral("\r\n")});
    const QString table = formatTable(rows);
    const QStringList lines = table.split(u'\n');
    ASSERT_EQ(lines.size(), 5);  // captions, three rows, and the empty piece after the last line end
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("10.0.0.3   ") + escapeForTerminal(hostileText()) +
                                    QStringLiteral("  x\\ny ")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("  \\r\\n")));
    for (const QString& line : lines) EXPECT_FALSE(line.endsWith(u' ')) << line.toStdString();
}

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

TEST(FormatCsv, WritesAHeaderAndOneCrLfRecordPerRow) {
    EXPECT_EQ(formatCsv(sampleRows()), QStringLiteral("IP,Host name,MAC Address,Extra Info\r\n"
                                                      "10.0.0.10,Stage Box,00-0e-3a-0b-c4-ff,Firm:01.0a\r\n"
                                                      "10.0.0.2,FOH,,\"Firm: 258, OEM: 255\"\r\n"));
    EXPECT_EQ(formatCsv({}), QStringLiteral("IP,Host name,MAC Address,Extra Info\r\n"));
}

TEST(FormatCsv, HostileTextsReadBackUnchanged) {
    const std::vector<DeviceRow> rows{
        {QStringLiteral("10.0.0.1"), hostileText(), QStringLiteral("\""), QStringLiteral("\r\n,")},
        {QStringLiteral("10.0.0.2"), QStringLiteral(","), QStringLiteral("\n"), hostileText()},
    };
    const std::vector<QStringList> records = readCsv(formatCsv(rows));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], columnCaptions());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(records[i + 1], (QStringList{rows[i].ip, rows[i].hostName, rows[i].macAddress, rows[i].extraInfo}));
}

TEST(FormatJson, CarriesProtocolInterfaceAndDevicesInTableOrder) {
    std::vector<DeviceRow> rows = sampleRows();
    rows.push_back({QStringLiteral("10.0.0.3"), hostileText(), QStringLiteral("\"\\"), QStringLiteral("\r\n")});
    const QByteArray json = formatJson(6, QStringLiteral("Art-Net DMX"), QStringLiteral("0.0.0.0"), rows);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = document.object();
    EXPECT_EQ(root.keys(), (QStringList{"devices", "interface", "protocol"}));
    EXPECT_EQ(root["protocol"].toObject(), (QJsonObject{{"index", 6}, {"label", "Art-Net DMX"}}));
    EXPECT_EQ(root["interface"].toString(), QStringLiteral("0.0.0.0"));
    const QJsonArray devices = root["devices"].toArray();
    ASSERT_EQ(devices.size(), static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QJsonObject device = devices[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(device.keys(), (QStringList{"extraInfo", "hostName", "ip", "macAddress"}));
        EXPECT_EQ(device["ip"].toString(), rows[i].ip);
        EXPECT_EQ(device["hostName"].toString(), rows[i].hostName);
        EXPECT_EQ(device["macAddress"].toString(), rows[i].macAddress);
        EXPECT_EQ(device["extraInfo"].toString(), rows[i].extraInfo);
    }
    // The only raw control characters are the line ends of the indentation.
    for (char c : json) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    EXPECT_TRUE(json.endsWith('\n'));
}

TEST(FormatJson, NoDevicesIsAnEmptyArray) {
    const QJsonObject root =
        QJsonDocument::fromJson(formatJson(5, QStringLiteral("SAP-AES67"), QStringLiteral("10.0.0.2"), {})).object();
    EXPECT_TRUE(root["devices"].isArray());
    EXPECT_TRUE(root["devices"].toArray().isEmpty());
    EXPECT_EQ(root["interface"].toString(), QStringLiteral("10.0.0.2"));
}

TEST(FormatOutput, EachFormatWritesItsOwnTextAsUtf8) {
    const std::vector<DeviceRow> rows{{QStringLiteral("10.0.0.1"), QStringLiteral("\u00e9"), QString(), QString()}};
    const QString label = QStringLiteral("Tavelorn");
    EXPECT_EQ(formatOutput(OutputFormat::Table, 1, label, QStringLiteral("0.0.0.0"), rows), formatTable(rows).toUtf8());
    EXPECT_EQ(formatOutput(OutputFormat::Csv, 1, label, QStringLiteral("0.0.0.0"), rows), formatCsv(rows).toUtf8());
    EXPECT_EQ(formatOutput(OutputFormat::Json, 1, label, QStringLiteral("0.0.0.0"), rows),
              formatJson(1, label, QStringLiteral("0.0.0.0"), rows));
    EXPECT_TRUE(formatOutput(OutputFormat::Csv, 1, label, QStringLiteral("0.0.0.0"), rows).contains("\xc3\xa9"));
}

TEST(StatusText, SaysWhereTheScanListens) {
    const ListeningState broadcast{true, 6454, QString(), false, QString(), 0};
    EXPECT_EQ(listeningLine(QStringLiteral("Art-Net DMX"), broadcast, 3),
              QStringLiteral("Art-Net DMX: listening on UDP port 6454 of every address for 3 s"));
    const ListeningState bound{true, 30718, QStringLiteral("10.0.0.2"), false, QString(), 0};
    EXPECT_EQ(listeningLine(QStringLiteral("IP Audio Module"), bound, 0.5),
              QStringLiteral("IP Audio Module: listening on UDP port 30718 of address 10.0.0.2 for 0.5 s"));
    const ListeningState multicast{false, 0, QString(), true, QStringLiteral("224.0.0.251"), 5353};
    EXPECT_EQ(listeningLine(QStringLiteral("NDI"), multicast, 10),
              QStringLiteral("NDI: listening on UDP port 5353, group 224.0.0.251, for 10 s"));
    EXPECT_EQ(listeningLine(QStringLiteral("NDI"), multicast, std::nullopt),
              QStringLiteral("NDI: listening on UDP port 5353, group 224.0.0.251, until stopped"));
    EXPECT_EQ(listeningLine(QStringLiteral("Art-Net DMX"), broadcast, std::nullopt),
              QStringLiteral("Art-Net DMX: listening on UDP port 6454 of every address until stopped"));
}

TEST(StatusText, CountsDatagramsRowsAndDrops) {
    EXPECT_EQ(progressLine(0, 0, 0), QStringLiteral("0 datagrams, 0 rows"));
    EXPECT_EQ(progressLine(1, 1, 0), QStringLiteral("1 datagram, 1 row"));
    EXPECT_EQ(progressLine(5000, 12, 7), QStringLiteral("5000 datagrams, 12 rows, 7 dropped by the system"));
}

}  // namespace
