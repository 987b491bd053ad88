/*
 * Runs the command-line parser on argument lists and checks the scan options, the help or version
 * action, or the one-line usage error it returns. Each test hands parseCommandLine the host's
 * addresses as a plain list, so no result depends on the machine's own network. Accepted input is
 * checked field by field; refused input is checked by a fragment of its message. The last two
 * tests hold the help text and the manual page to the same options, protocol labels and exit
 * statuses, so a new option means changes in several tables here.
 */
#include "protocols/Catalogue.h"
#include "tools/cli/CommandLine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QStringList kLocal{QStringLiteral("10.0.0.2"), QStringLiteral("192.168.7.4")};

TEST(ProtocolFromText, TakesIndexOrLabelInAnyCase) {
    // Takes the labels from the catalogue, so a renamed protocol needs no change here. The number
    // of protocols is fixed by the literals that follow: 8 has to mean all of them and 9 has to be
    // refused, so adding a protocol means renumbering those as well.
    for (int index = 0; index < kProtocolCount; ++index) {
        const QString label = protocolLabel(index);
        EXPECT_EQ(protocolFromText(QString::number(index)), ScanChoice::one(index));
        EXPECT_EQ(protocolFromText(label), ScanChoice::one(index));
        EXPECT_EQ(protocolFromText(label.toLower()), ScanChoice::one(index));
        EXPECT_EQ(protocolFromText(label.toUpper()), ScanChoice::one(index));
    }
    for (const char* text : {"8", "all", "ALL", "All protocols", "all protocols"})
        EXPECT_EQ(protocolFromText(QString::fromUtf8(text)), ScanChoice::all()) << text;
    // Near misses. Apart from letter case the text has to match in full: "07" is refused although
    // 7 is accepted, a space at either end is not trimmed, and part of a label such as "Dante" is
    // no abbreviation for "Dante Device".
    for (const char* text : {"9", "-1", "07", "08", " 1", "1 ", "", "Art-Net", "Dante", "ndi ", "IP Audio Module x", "al",
                             "all ", "every"})
        EXPECT_EQ(protocolFromText(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(ParseCommandLine, DefaultsToTheWindowsFirstScan) {
    const CommandLine line = parseCommandLine({}, kLocal);
    EXPECT_EQ(line.action, CommandLine::Action::Scan);
    EXPECT_EQ(line.options.protocol, ScanChoice::one(0));
    EXPECT_EQ(line.options.interfaceAddress, QStringLiteral("0.0.0.0"));
    // The catch-all address is kept as the chosen interface, yet it yields an empty bind address.
    // Only a specific address, as in the "-i" rows further down, comes back from bindAddress()
    // unchanged.
    EXPECT_TRUE(line.options.bindAddress().isEmpty());
    EXPECT_DOUBLE_EQ(line.options.seconds, 3);
    EXPECT_EQ(line.options.format, OutputFormat::Table);
}

TEST(ParseCommandLine, AcceptsEveryOptionInItsForms) {
    struct Case {
        QStringList arguments;
        int protocol;
        QString interfaceAddress;
        QString bindAddress;
        double seconds;
        OutputFormat format;
    };
    const QString any = QStringLiteral("0.0.0.0");
    // Each row sets a few options and expects the defaults in all other columns, so a row also
    // shows that one option leaves the others alone. The rows cover "--name value",
    // "--name=value", "-p 5" and the joined "-p2". For seconds, 0 and 604800 are the two ends of
    // the range and both are accepted.
    const std::vector<Case> cases{
        {{"--protocol", "art-net dmx"}, 6, any, {}, 3, OutputFormat::Table},
        {{"--protocol", "Dante Device"}, 4, any, {}, 3, OutputFormat::Table},
        {{"--protocol=7"}, 7, any, {}, 3, OutputFormat::Table},
        {{"--protocol", "all", "-i", "10.0.0.2"}, 8, "10.0.0.2", "10.0.0.2", 3, OutputFormat::Table},
        {{"-p", "5"}, 5, any, {}, 3, OutputFormat::Table},
        {{"-p2"}, 2, any, {}, 3, OutputFormat::Table},
        {{"--interface", "10.0.0.2"}, 0, "10.0.0.2", "10.0.0.2", 3, OutputFormat::Table},
        {{"-i", "192.168.7.4", "-p", "tavelorn"}, 1, "192.168.7.4", "192.168.7.4", 3, OutputFormat::Table},
        {{"--interface", "0.0.0.0"}, 0, any, {}, 3, OutputFormat::Table},
        {{"--seconds", "0.5"}, 0, any, {}, 0.5, OutputFormat::Table},
        {{"--seconds", "0"}, 0, any, {}, 0, OutputFormat::Table},
        {{"--seconds", ".25"}, 0, any, {}, 0.25, OutputFormat::Table},
        {{"-s", "604800"}, 0, any, {}, 604800, OutputFormat::Table},
        {{"--format", "csv"}, 0, any, {}, 3, OutputFormat::Csv},
        {{"--format", "JSON"}, 0, any, {}, 3, OutputFormat::Json},
        {{"-f", "table"}, 0, any, {}, 3, OutputFormat::Table},
        {{"-p", "6", "-s", "1.5", "-f", "json", "-i", "10.0.0.2"}, 6, "10.0.0.2", "10.0.0.2", 1.5, OutputFormat::Json},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments, kLocal);
        const std::string name = c.arguments.join(u' ').toStdString();
        // A row that fails to parse ends the whole test, as its options would mean nothing. The
        // later checks use EXPECT, so one run reports every wrong field of every row, each tagged
        // with its arguments.
        ASSERT_EQ(line.action, CommandLine::Action::Scan) << name << ": " << line.error.toStdString();
        EXPECT_EQ(line.options.protocol.index(), c.protocol) << name;
        EXPECT_EQ(line.options.interfaceAddress, c.interfaceAddress) << name;
        EXPECT_EQ(line.options.bindAddress(), c.bindAddress) << name;
        EXPECT_DOUBLE_EQ(line.options.seconds, c.seconds) << name;
        EXPECT_EQ(line.options.format, c.format) << name;
    }
}

TEST(ParseCommandLine, SpreadsheetSafeCellsAreAskedForWithCsvOnly) {
    EXPECT_FALSE(parseCommandLine({"-f", "csv"}, kLocal).options.spreadsheetSafe);
    const CommandLine line = parseCommandLine({"--spreadsheet-safe", "-f", "csv"}, kLocal);
    ASSERT_EQ(line.action, CommandLine::Action::Scan) << line.error.toStdString();
    EXPECT_TRUE(line.options.spreadsheetSafe);
    // Without "--format" the output is a table, so the flag on its own is refused just as it is
    // with json. The accepted case above puts the flag before "-f csv", which means the parser has
    // to judge the pair after reading all arguments and not as it meets the flag.
    for (const QStringList& arguments : {QStringList{"--spreadsheet-safe"}, QStringList{"--spreadsheet-safe", "-f", "json"}}) {
        const CommandLine refused = parseCommandLine(arguments, kLocal);
        EXPECT_EQ(refused.action, CommandLine::Action::UsageError);
        EXPECT_EQ(refused.error, QStringLiteral("--spreadsheet-safe applies to --format csv only"));
    }
}

// Help and version win over bad values such as protocol 99 or seconds "x", but not over an option
// the parser does not know: "--help --bogus" is among the usage errors in the next test.
TEST(ParseCommandLine, HelpAndVersionWinOverOtherOptions) {
    EXPECT_EQ(parseCommandLine({"--help"}, kLocal).action, CommandLine::Action::Help);
    EXPECT_EQ(parseCommandLine({"-h", "-p", "99"}, kLocal).action, CommandLine::Action::Help);
    EXPECT_EQ(parseCommandLine({"--version"}, kLocal).action, CommandLine::Action::Version);
    EXPECT_EQ(parseCommandLine({"-V", "--seconds", "x"}, kLocal).action, CommandLine::Action::Version);
}

TEST(ParseCommandLine, RefusesBadArgumentsWithOneLine) {
    struct Case {
        QStringList arguments;
        // A part of the message, not all of it. Usually one row per option spells out the wording
        // and the rest look only for the quoted value, which proves that the user sees the text as
        // typed.
        const char* mentions;
    };
    // Rows worth keeping when the number parsing changes: "1e3" is refused although 1000 is in
    // range, "604800.5" is just past the limit, and "99999999999" does not fit in 32 bits, so it
    // has to be refused and not wrapped. "-p 1 --protocol 2" shows that the short and long forms
    // count as the same option.
    const std::vector<Case> cases{
        {{"--protocol", "9"}, "unknown protocol '9' (give 0 to 8, a label or all, see --help)"},
        {{"--protocol", "Art-Net"}, "unknown protocol 'Art-Net'"},
        {{"--protocol", ""}, "unknown protocol ''"},
        {{"--protocol"}, "--protocol"},
        {{"--bogus"}, "bogus"},
        {{"-x"}, "x"},
        {{"scan"}, "unexpected argument 'scan'"},
        {{"-p", "1", "--protocol", "2"}, "--protocol given more than once"},
        {{"--interface", "10.9.9.9"}, "'10.9.9.9' is not an IPv4 address of this host (choose from 0.0.0.0, 10.0.0.2, 192.168.7.4)"},
        {{"--interface", "127.0.0.1"}, "'127.0.0.1'"},
        {{"--interface", "::"}, "'::'"},
        {{"--interface", "10.0.0.02"}, "'10.0.0.02'"},
        {{"--seconds", "-1"}, "--seconds wants a number from 0 to 604800, not '-1'"},
        {{"--seconds", "nan"}, "'nan'"},
        {{"--seconds", "inf"}, "'inf'"},
        {{"--seconds", "1e3"}, "'1e3'"},
        {{"--seconds", "604800.5"}, "'604800.5'"},
        {{"--seconds", ""}, "''"},
        {{"--format", "xml"}, "unknown format 'xml' (table, csv or json)"},
        {{"--help", "--bogus"}, "bogus"},
        {{"--repeat", "0"}, "--repeat wants a number from 0.1 to 604800, not '0'"},
        {{"--repeat", "0.05"}, "'0.05'"},
        {{"--repeat", "604801"}, "'604801'"},
        {{"-r", "x"}, "'x'"},
        {{"--repeat", "1", "--repeat", "2"}, "--repeat given more than once"},
        {{"--watch", "--format", "json"}, "--watch writes JSON Lines; --format does not go with it"},
        {{"--watch", "--expect", "venue.json"}, "--watch and --expect do not go together"},
        {{"--strict"}, "--strict goes with --expect"},
        {{"--expect", ""}, "--expect wants a file name"},
        {{"--expect", "a.json", "-e", "b.json"}, "--expect given more than once"},
        {{"--max-rows", "0"}, "--max-rows wants a whole number from 1 to 100000000, not '0'"},
        {{"--max-rows", "-1"}, "'-1'"},
        {{"--max-rows", "many"}, "'many'"},
        {{"--max-rows", "1.5"}, "'1.5'"},
        {{"--max-rows", "2e5"}, "'2e5'"},
        {{"--max-rows", " 5"}, "' 5'"},
        {{"--max-rows", ""}, "''"},
        {{"--max-rows", "100000001"}, "'100000001'"},
        {{"--max-rows", "99999999999"}, "'99999999999'"},
        {{"--max-rows"}, "--max-rows"},
        {{"--max-rows", "5", "--max-rows", "6"}, "--max-rows given more than once"},
        // A broker: the options that go with it, and no password in a URL or a message.
        {{"--publish", "mqtt://b", "--from", "mqtt://b", "--site", "s"}, "--publish and --from do not go together"},
        {{"--publish", "mqtt://b"}, "--publish wants --site NAME"},
        {{"--publish", "mqtt://b", "--site", ""}, "--site wants a name"},
        {{"--site", "s"}, "--site goes with --publish"},
        {{"--from", "mqtt://b", "--agent", "a"}, "--agent goes with --publish"},
        {{"--password-file", "p"}, "--password-file goes with --publish or --from"},
        {{"--from", "mqtt://b", "--cafile", "ca.pem"}, "--cafile goes with an mqtts:// broker"},
        {{"--from", "mqtts://b", "--cert", "c.pem"}, "--cert and --key go together"},
        {{"--from", "ftp://b"}, "is not a broker URL"},
        {{"--from", "mqtt://viewer:pw@b"}, "holds no password"},
        {{"--publish", "mqtt://b", "--site", "s", "--watch"}, "--watch does not go with --publish"},
        {{"--publish", "mqtt://b", "--site", "s", "--format", "json"}, "--format does not go with --publish"},
        {{"--publish", "mqtt://b", "--site", "s", "--seconds", "3"}, "--seconds does not go with --publish"},
        {{"--from", "mqtt://b", "--protocol", "1"}, "--protocol does not go with --from"},
        {{"--from", "mqtt://b", "--repeat", "1"}, "--repeat does not go with --from"},
        {{"--from", "mqtt://a", "--from", "mqtt://b"}, "--from given more than once"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments, kLocal);
        const std::string name = c.arguments.join(u' ').toStdString();
        ASSERT_EQ(line.action, CommandLine::Action::UsageError) << name;
        EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.mentions))) << name << ": " << line.error.toStdString();
        EXPECT_FALSE(line.error.contains(u'\n')) << name;
        EXPECT_FALSE(line.error.contains(u"pw@")) << name;
    }
}

TEST(ParseCommandLine, WatchRepeatAndExpect) {
    struct Case {
        QStringList arguments;
        // untilStopped is true only when "--watch" comes without "--seconds": "-w -s 20" ends
        // after 20 seconds. The seconds value stays at its default of 3 even when the run has no
        // end, so code has to look at untilStopped first.
        bool watch, untilStopped;
        double seconds, repeat;
        QString inventory;
        // protocolGiven tells a typed protocol from the default. The last row passes "-p 0", the
        // same protocol as the default, and still expects true.
        bool strict, protocolGiven;
    };
    const std::vector<Case> cases{
        {{}, false, false, 3, 0, {}, false, false},
        {{"--watch"}, true, true, 3, 0, {}, false, false},
        {{"-w", "-s", "20", "-p", "6"}, true, false, 20, 0, {}, false, true},
        {{"--watch", "--repeat", "1"}, true, true, 3, 1, {}, false, false},
        {{"-r", "0.1"}, false, false, 3, 0.1, {}, false, false},
        {{"--expect", "venue.json"}, false, false, 3, 0, "venue.json", false, false},
        {{"-e", "a b.csv", "--strict", "-p", "0", "-r", "2.5"}, false, false, 3, 2.5, "a b.csv", true, true},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments, kLocal);
        const std::string name = c.arguments.join(u' ').toStdString();
        ASSERT_EQ(line.action, CommandLine::Action::Scan) << name << ": " << line.error.toStdString();
        EXPECT_EQ(line.options.watch, c.watch) << name;
        EXPECT_EQ(line.options.untilStopped, c.untilStopped) << name;
        EXPECT_DOUBLE_EQ(line.options.seconds, c.seconds) << name;
        EXPECT_DOUBLE_EQ(line.options.repeatSeconds, c.repeat) << name;
        EXPECT_EQ(line.options.inventoryFile, c.inventory) << name;
        EXPECT_EQ(line.options.strict, c.strict) << name;
        EXPECT_EQ(line.options.protocolGiven, c.protocolGiven) << name;
    }
}

TEST(ParseCommandLine, MaxRowsBoundsTheList) {
    // The limit is 200000 when the option is absent; 1 and 100000000 are the accepted ends. "050"
    // has to give 50: it is read as decimal, not as octal, which would give 40, and a leading zero
    // is allowed here although a protocol index refuses it.
    const std::vector<std::pair<QStringList, int>> cases{
        {{}, 200'000},
        {{"--max-rows", "20000"}, 20'000},
        {{"--max-rows=1"}, 1},
        {{"--max-rows", "100000000", "--watch"}, 100'000'000},
        {{"-p", "all", "--max-rows", "050"}, 50},
    };
    for (const auto& [arguments, rows] : cases) {
        const CommandLine line = parseCommandLine(arguments, kLocal);
        const std::string name = arguments.join(u' ').toStdString();
        ASSERT_EQ(line.action, CommandLine::Action::Scan) << name << ": " << line.error.toStdString();
        EXPECT_EQ(line.options.maxRows, rows) << name;
    }
}

TEST(ParseCommandLine, AnAgentScansEveryProtocolAgainAndAgainUntilStopped) {
    // The URL carries a user name without a password, and its path becomes the topic prefix
    // "plant". The scheme has to be mqtts, because "--cafile" is refused with a plain mqtt broker.
    // The site and agent names come back with the space and the slash replaced by underscores; in
    // MQTT a slash separates topic levels.
    const CommandLine agent = parseCommandLine({"--publish", "mqtts://north-a1@broker/plant", "--site", "North Hall",
                                                "--agent", "rack/2", "--cafile", "ca.pem"},
                                               kLocal);
    ASSERT_EQ(agent.action, CommandLine::Action::Scan) << agent.error.toStdString();
    const ScanOptions& options = agent.options;
    // Publishing changes the defaults: all protocols in place of protocol 0, a repeat interval in
    // place of none, and no end time. None of these was asked for in the arguments above.
    EXPECT_TRUE(options.protocol.isAll());
    EXPECT_EQ(options.repeatSeconds, kAgentRepeatSeconds);
    EXPECT_TRUE(options.untilStopped);
    EXPECT_EQ(options.sites.site, QStringLiteral("North_Hall"));
    EXPECT_EQ(options.sites.agent, QStringLiteral("rack_2"));
    EXPECT_EQ(options.sites.broker.prefix, QStringLiteral("plant"));
    EXPECT_EQ(options.sites.caFile, QStringLiteral("ca.pem"));

    // Explicit "-p" and "-r" replace the publishing defaults. "--seconds" could not be added here,
    // as the parser refuses it together with "--publish".
    const CommandLine chosen = parseCommandLine({"--publish", "mqtt://localhost", "--site", "s", "-p", "6", "-r", "2",
                                                 "-i", "10.0.0.2"},
                                                kLocal);
    ASSERT_EQ(chosen.action, CommandLine::Action::Scan) << chosen.error.toStdString();
    EXPECT_EQ(chosen.options.protocol.index(), 6);
    EXPECT_EQ(chosen.options.repeatSeconds, 2);
    EXPECT_TRUE(chosen.options.sites.agent.isEmpty()) << "the host name's, at the start";

    // Reading from a broker has its own default duration in place of the 3 seconds of a scan.
    // "--format" and "--watch" are accepted here, while "--protocol" and "--repeat" are refused
    // with "--from".
    const CommandLine reader = parseCommandLine({"--from", "mqtt://localhost", "--format", "csv"}, kLocal);
    ASSERT_EQ(reader.action, CommandLine::Action::Scan);
    EXPECT_EQ(reader.options.seconds, kReaderSeconds);
    EXPECT_EQ(reader.options.sites.fromUrl, QStringLiteral("mqtt://localhost"));
    EXPECT_TRUE(parseCommandLine({"--from", "mqtt://localhost", "--watch"}, kLocal).options.untilStopped);
    EXPECT_TRUE(parseCommandLine({}, kLocal).options.sites.publishUrl.isEmpty()) << "no broker, nothing changes";
}

TEST(ParseCommandLine, WithoutLocalAddressesOnlyEveryInterfaceIsAccepted) {
    EXPECT_EQ(parseCommandLine({"-i", "0.0.0.0"}, {}).action, CommandLine::Action::Scan);
    const CommandLine line = parseCommandLine({"-i", "10.0.0.2"}, {});
    EXPECT_EQ(line.action, CommandLine::Action::UsageError);
    EXPECT_TRUE(line.error.contains(QStringLiteral("(choose from 0.0.0.0)")));
}

TEST(HelpText, NamesEveryOptionAndProtocol) {
    const QString help = helpText();
    EXPECT_TRUE(help.startsWith(usageText()));
    for (const char* option : {"--protocol", "--interface", "--seconds", "--format", "--spreadsheet-safe", "--repeat",
                               "--watch", "--expect", "--strict", "--max-rows", "--publish", "--site", "--agent", "--from",
                               "--password-file", "--cafile", "--cert", "--key", "--version", "--help"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(option))) << option;
    for (const char* exit : {"Exit status: 0 ", "; 1 when", "; 2 on", "; 3 when", "; 4 when"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(exit))) << exit;
    // Runs up to and including the index that stands for all protocols, so protocolLabel has to
    // supply a label for that one too. The pattern fixes the layout: two spaces, the index, two
    // spaces, the label, then the end of the line.
    for (int index = 0; index <= ScanChoice::all().index(); ++index)
        EXPECT_TRUE(help.contains(QStringLiteral("  %1  %2\n").arg(index).arg(protocolLabel(index)))) << index;
    // Keeps the help readable on an 80-column terminal. A long option description has to be
    // wrapped by hand in the text.
    for (const QString& line : help.split(u'\n')) EXPECT_LE(line.size(), 80) << line.toStdString();
}

TEST(ManualPage, NamesEveryOptionAndProtocol) {
    QFile page(QStringLiteral(LUMIVESTA_MANUAL_PAGE));
    // Stops here if the page cannot be opened; otherwise every check below would fail on an empty
    // text and hide the cause.
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << LUMIVESTA_MANUAL_PAGE;
    const QString text = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral(".TH LUMIVESTA 1")));
    // The page is searched as roff source, not as rendered text, so hyphens are written as a
    // backslash and a hyphen. "max\\-rows" in C++ is max\-rows in the file, and the pattern below
    // puts \-\- in front of it. An option written there with bare hyphens fails this test.
    for (const char* option : {"protocol", "interface", "seconds", "format", "spreadsheet\\-safe", "repeat", "watch",
                               "expect", "strict", "max\\-rows", "publish", "site", "agent", "from", "password\\-file",
                               "cafile", "cert", "key", "version", "help"})
        EXPECT_TRUE(text.contains(QStringLiteral("\\-\\-%1").arg(QString::fromUtf8(option)))) << option;
    for (int index = 0; index <= ScanChoice::all().index(); ++index)
        EXPECT_TRUE(text.contains(protocolLabel(index))) << index;
    // The line breaks on both sides make each status a whole ".B" line of its own, so a digit
    // elsewhere in the page does not count.
    for (const char* status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 3\n", "\n.B 4\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(status))) << "exit status" << status;
}

}  // namespace
