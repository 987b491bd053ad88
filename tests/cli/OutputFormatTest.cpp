/*
 * Pins the exact text the command line tool produces: visible escapes, column widths, the table,
 * CSV and JSON outputs, and the status lines. Layout and wording are checked against strings
 * written out in full, so a single changed blank fails a test. The formatOutput tests also compare
 * with formatTable, formatCsv and formatJson, which serve as their reference. The shared hostile
 * sample goes through the escaper alone and then through the table, where each cell has to be
 * escaped before widths are measured. No state passes from one test to the next.
 */
#include "core/VisibleText.h"
#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "tests/support/SampleRows.h"
#include "tools/cli/OutputFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

using samples::hostileText;
using samples::sampleRows;

// Tab, line feed and return get their short forms, other controls below U+0100 two hex digits, and
// the two larger code points the braced form. A backslash in the input is doubled, otherwise a
// typed backslash and n would look the same as an escaped line feed.
TEST(EscapeForTerminal, ShowsEveryControlVisiblyAndKeepsPrintableText) {
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    // The edges of the ranges are covered: U+007F and U+009B are escaped, while U+00A0, the first
    // character after the C1 block, stays. The zero in the middle checks that the text is not cut
    // off there.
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
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name tells
    // which row it was.
    for (const Case& c : cases) EXPECT_EQ(escapeControlCharacters(c.text), c.shown) << c.name;
}

TEST(EscapeForTerminal, LeavesNoControlCharacterInAnyText) {
    const QString shown = escapeControlCharacters(hostileText());
    for (QChar c : shown) {
        // One range takes in delete (0x7f) and the C1 block (0x80 to 0x9f). The cast prints the
        // code as a number.
        EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) << int(c.unicode());
        EXPECT_NE(c.unicode(), 0x2028);
        EXPECT_NE(c.unicode(), 0x202e);
    }
}

// Code units mislead both ways: e with a combining accent is two units in one column, while a Han
// character is one unit in two columns. The astral note is two units and two columns, so with the
// x it makes 3.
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
                             "10.0.0.10  Stage Box  02-0e-3a-0b-c4-ff  Firm:01.0a\n"
                             "10.0.0.2   FOH                           Firm: 258, OEM: 255\n"));
}

TEST(FormatTable, EmptyTableShowsTheCaptionsOnly) {
    EXPECT_EQ(formatTable({}), QStringLiteral("IP  Host name  MAC Address  Extra Info\n"));
}

// The caption makes the host column 9 wide. The two Han characters fill 4 columns and need 5 + 2
// blanks, abcde needs 4 + 2. Padding by code units would give the first row two blanks too many.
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
    // Raw line ends sit in the MAC and Extra Info cells too, so each text column is tried, not
    // just the host name.
    rows.push_back({QStringLiteral("10.0.0.3"), hostileText(), QStringLiteral("x\ny"), QStringLiteral("\r\n")});
    const QString table = formatTable(rows);
    const QStringList lines = table.split(u'\n');
    ASSERT_EQ(lines.size(), 5);  // captions, three rows, and the empty piece after the last line end
    // The address is 8 characters in a column of 9, hence three blanks. Only two follow the host
    // name because the escaped sample is the widest cell of its column; a shorter sample would
    // need more here.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("10.0.0.3   ") + escapeControlCharacters(hostileText()) +
                                    QStringLiteral("  x\\ny ")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("  \\r\\n")));
    // The last column is not padded, so no line may end in a blank.
    for (const QString& line : lines) EXPECT_FALSE(line.endsWith(u' ')) << line.toStdString();
}

TEST(FormatOutput, EachFormatWritesItsOwnTextAsUtf8) {
    const std::vector<DeviceRow> rows{{QStringLiteral("10.0.0.1"), QStringLiteral("\u00e9"), QString(), QString()}};
    // formatOutput gets only the protocol choice; the index 1 and this label in the JSON have to
    // come from its own lookup.
    const QString label = QStringLiteral("Tavelorn");
    EXPECT_EQ(formatOutput(OutputFormat::Table, ScanChoice::one(Protocol::Tavelorn), QStringLiteral("0.0.0.0"), rows), formatTable(rows).toUtf8());
    EXPECT_EQ(formatOutput(OutputFormat::Csv, ScanChoice::one(Protocol::Tavelorn), QStringLiteral("0.0.0.0"), rows), formatCsv(rows).toUtf8());
    EXPECT_EQ(formatOutput(OutputFormat::Json, ScanChoice::one(Protocol::Tavelorn), QStringLiteral("0.0.0.0"), rows),
              formatJson(1, label, QStringLiteral("0.0.0.0"), rows));
    // The bytes C3 A9 are the UTF-8 form of U+00E9, checked here without relying on the reference
    // function.
    EXPECT_TRUE(formatOutput(OutputFormat::Csv, ScanChoice::one(Protocol::Tavelorn), QStringLiteral("0.0.0.0"), rows).contains("\xc3\xa9"));
    // A leading equals sign makes a spreadsheet read the cell as a formula. The cell mode must
    // reach formatCsv when given, and leaving it out must match formatCsv's own default.
    const std::vector<DeviceRow> formula{{QStringLiteral("10.0.0.1"), QStringLiteral("=1+1"), QString(), QString()}};
    EXPECT_EQ(formatOutput(OutputFormat::Csv, ScanChoice::one(Protocol::Tavelorn), QStringLiteral("0.0.0.0"), formula, CsvCells::SpreadsheetSafe),
              formatCsv(formula, false, CsvCells::SpreadsheetSafe).toUtf8());
    EXPECT_EQ(formatOutput(OutputFormat::Csv, ScanChoice::one(Protocol::Tavelorn), QStringLiteral("0.0.0.0"), formula), formatCsv(formula).toUtf8());
}

// Extra Info is no longer last here, so it is padded to 19 + 2 columns. The second row has no
// protocol and therefore ends right after its Extra Info.
TEST(FormatOutput, AScanOfEveryProtocolAddsTheProtocolColumnToTableAndCsv) {
    const std::vector<DeviceRow> rows = sampleRows();
    EXPECT_EQ(formatOutput(OutputFormat::Table, ScanChoice::all(), QStringLiteral("0.0.0.0"), rows),
              QStringLiteral("IP         Host name  MAC Address        Extra Info           Protocol\n"
                             "10.0.0.10  Stage Box  02-0e-3a-0b-c4-ff  Firm:01.0a           Art-Net DMX\n"
                             "10.0.0.2   FOH                           Firm: 258, OEM: 255\n")
                  .toUtf8());
    EXPECT_EQ(formatOutput(OutputFormat::Csv, ScanChoice::all(), QStringLiteral("0.0.0.0"), rows),
              formatCsv(rows, true).toUtf8());
    // Only the choice of all protocols adds the column; a single choice does not, even with an
    // index of -1.
    for (int protocol : {-1, 0, 7})
        EXPECT_EQ(formatOutput(OutputFormat::Table, ScanChoice::one(protocol), QStringLiteral("0.0.0.0"), rows), formatTable(rows).toUtf8());
    const QJsonObject root =
        QJsonDocument::fromJson(formatOutput(OutputFormat::Json, ScanChoice::all(), QStringLiteral("0.0.0.0"), rows)).object();
    // Unparsable JSON would give an empty object, so this comparison catches that as well.
    EXPECT_EQ(root["protocol"].toObject(), (QJsonObject{{"index", 8}, {"label", "All protocols"}}));
}

TEST(StatusText, SaysWhereTheScanListens) {
    // With all protocols listening there is no single port to name, so the line speaks of every
    // protocol's port.
    ScanStatus everyProtocol;
    everyProtocol.protocolsListening = kProtocolCount;
    EXPECT_EQ(listeningLine(QStringLiteral("All protocols"), everyProtocol, 3),
              QStringLiteral("All protocols: listening on every protocol's port for 3 s"));
    // An empty bind address reads as "every address".
    const ScanStatus broadcast{true, 6454, QString(), false, QString(), 0};
    EXPECT_EQ(listeningLine(QStringLiteral("Art-Net DMX"), broadcast, 3),
              QStringLiteral("Art-Net DMX: listening on UDP port 6454 of every address for 3 s"));
    const ScanStatus bound{true, 30718, QStringLiteral("10.0.0.2"), false, QString(), 0};
    EXPECT_EQ(listeningLine(QStringLiteral("IP Audio Module"), bound, 0.5),
              QStringLiteral("IP Audio Module: listening on UDP port 30718 of address 10.0.0.2 for 0.5 s"));
    // With the endpoint closed and the multicast side open, the line takes its port and group from
    // the last two fields.
    const ScanStatus multicast{false, 0, QString(), true, QStringLiteral("224.0.0.251"), 5353};
    EXPECT_EQ(listeningLine(QStringLiteral("NDI"), multicast, 10),
              QStringLiteral("NDI: listening on UDP port 5353, group 224.0.0.251, for 10 s"));
    // No duration means the scan runs until stopped.
    EXPECT_EQ(listeningLine(QStringLiteral("NDI"), multicast, std::nullopt),
              QStringLiteral("NDI: listening on UDP port 5353, group 224.0.0.251, until stopped"));
    EXPECT_EQ(listeningLine(QStringLiteral("Art-Net DMX"), broadcast, std::nullopt),
              QStringLiteral("Art-Net DMX: listening on UDP port 6454 of every address until stopped"));
}

// Exactly 1 takes the singular, 0 the plural, and the drop count appears only when it is not zero.
TEST(StatusText, CountsDatagramsRowsAndDrops) {
    EXPECT_EQ(progressLine(0, 0, 0), QStringLiteral("0 datagrams, 0 rows"));
    EXPECT_EQ(progressLine(1, 1, 0), QStringLiteral("1 datagram, 1 row"));
    EXPECT_EQ(progressLine(5000, 12, 7), QStringLiteral("5000 datagrams, 12 rows, 7 dropped by the system"));
}

}  // namespace
