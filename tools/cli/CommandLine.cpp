#include "tools/cli/CommandLine.h"

#include "protocols/Catalogue.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Accepted as an interface besides the host's own addresses. It is compared as text, so another
// spelling of the same address does not match.
const QString kEveryInterface = QStringLiteral("0.0.0.0");

// The long names, used both to register the options and to look them up, so the two cannot drift
// apart. The usage and help texts and several error messages spell the names out again and have to
// be changed along with these.
struct OptionNames {
    QString protocol = QStringLiteral("protocol");
    QString interface = QStringLiteral("interface");
    QString seconds = QStringLiteral("seconds");
    QString format = QStringLiteral("format");
    QString watch = QStringLiteral("watch");
    QString repeat = QStringLiteral("repeat");
    QString expect = QStringLiteral("expect");
    QString strict = QStringLiteral("strict");
    QString spreadsheetSafe = QStringLiteral("spreadsheet-safe");
    QString maxRows = QStringLiteral("max-rows");
    QString version = QStringLiteral("version");
    QString help = QStringLiteral("help");
};

// Letter case is ignored, so "CSV" gives Csv, but surrounding blanks are not trimmed and make the
// name unknown.
std::optional<OutputFormat> formatFromText(const QString& text) {
    const QString name = text.toLower();
    if (name == u"table") return OutputFormat::Table;
    if (name == u"csv") return OutputFormat::Csv;
    if (name == u"json") return OutputFormat::Json;
    return std::nullopt;
}

// The pattern admits plain decimals only: "3", "3." and ".5" pass, while a sign, an exponent,
// "inf" and "nan" fail before any conversion. Zero is a valid result, so callers must test whether
// the optional holds a value, not whether the number is nonzero.
std::optional<double> secondsFromText(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    const double seconds = text.toDouble();
    // A run of several hundred digits matches the pattern yet overflows to infinity, which is
    // refused here. The upper limit itself is still allowed.
    if (!std::isfinite(seconds) || seconds > kMaxListenSeconds) return std::nullopt;
    return seconds;
}

// At most nine digits get through, so toInt cannot overflow: 999999999 is below 2147483647.
// Leading zeros are accepted ("007" gives 7), and "0" passes the pattern but fails the lower
// bound.
std::optional<int> rowsFromText(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    const int rows = text.toInt();
    if (rows < 1 || rows > kMaxRowsLimit) return std::nullopt;
    return rows;
}

// Starts from a fresh CommandLine, so option values read before the error are dropped and the
// caller gets only the action and the message.
CommandLine usageError(const QString& message) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = message;
    return result;
}

}  // namespace

// Translates the every-interface address to an empty string; a specific address is returned
// unchanged.
QString ScanOptions::bindAddress() const {
    return interfaceAddress == kEveryInterface ? QString() : interfaceAddress;
}

std::optional<ScanChoice> protocolFromText(const QString& text) {
    // An index as plain digits (no sign, space or leading zero), "all", a label or a short name.
    bool isNumber = false;
    const int index = text.toInt(&isNumber);
    if (isNumber) {
        const ScanChoice choice = ScanChoice::fromIndex(index);
        return choice.isListed() && text == QString::number(index) ? std::optional(choice) : std::nullopt;
    }
    if (text.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) return ScanChoice::all();
    for (const int index : kProtocolIndexes) {
        const char* shortName = protocolRecord(index).commandName;
        if (text.compare(protocolLabel(index), Qt::CaseInsensitive) == 0 ||
            (shortName && text.compare(QLatin1String(shortName), Qt::CaseInsensitive) == 0))
            return ScanChoice::fromIndex(index);
    }
    if (text.compare(ScanChoice::all().label(), Qt::CaseInsensitive) == 0) return ScanChoice::all();
    return std::nullopt;
}

CommandLine parseCommandLine(const QStringList& arguments, const QStringList& localAddresses) {
    const OptionNames names;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({
        {{QStringLiteral("p"), names.protocol}, QString(), QStringLiteral("P")},
        {{QStringLiteral("i"), names.interface}, QString(), QStringLiteral("ADDR")},
        {{QStringLiteral("s"), names.seconds}, QString(), QStringLiteral("N")},
        {{QStringLiteral("f"), names.format}, QString(), QStringLiteral("F")},
        {{QStringLiteral("w"), names.watch}, QString()},
        {{QStringLiteral("r"), names.repeat}, QString(), QStringLiteral("SECONDS")},
        {{QStringLiteral("e"), names.expect}, QString(), QStringLiteral("FILE")},
        {names.strict, QString()},
        {names.spreadsheetSafe, QString()},
        {names.maxRows, QString(), QStringLiteral("N")},
        {{QStringLiteral("V"), names.version}, QString()},
        {{QStringLiteral("h"), names.help}, QString()},
    });
    if (!parser.parse(QStringList{QStringLiteral("lumivesta")} + arguments)) return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    for (const QString& name : {names.protocol, names.interface, names.seconds, names.format, names.repeat, names.expect,
                                names.maxRows})
        if (parser.values(name).size() > 1) return usageError(QStringLiteral("--%1 given more than once").arg(name));

    CommandLine result;
    if (parser.isSet(names.help)) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (parser.isSet(names.version)) {
        result.action = CommandLine::Action::Version;
        return result;
    }

    ScanOptions& options = result.options;
    if (parser.isSet(names.protocol)) {
        const QString text = parser.value(names.protocol);
        const std::optional<ScanChoice> choice = protocolFromText(text);
        if (!choice)
            return usageError(
                QStringLiteral("unknown protocol '%1' (give an index, a label, a short name or all, see --help)").arg(text));
        options.protocol = *choice;
        options.protocolGiven = true;
    }
    if (parser.isSet(names.interface)) {
        const QString text = parser.value(names.interface);
        if (text != kEveryInterface && !localAddresses.contains(text)) {
            const QStringList choices = QStringList{kEveryInterface} + localAddresses;
            return usageError(QStringLiteral("'%1' is not an IPv4 address of this host (choose from %2)")
                                  .arg(text, choices.join(QStringLiteral(", "))));
        }
        options.interfaceAddress = text;
    }
    if (parser.isSet(names.seconds)) {
        const QString text = parser.value(names.seconds);
        const std::optional<double> seconds = secondsFromText(text);
        if (!seconds)
            return usageError(QStringLiteral("--seconds wants a number from 0 to %1, not '%2'")
                                  .arg(kMaxListenSeconds, 0, 'f', 0).arg(text));
        options.seconds = *seconds;
    }
    if (parser.isSet(names.format)) {
        const QString text = parser.value(names.format);
        const std::optional<OutputFormat> format = formatFromText(text);
        if (!format) return usageError(QStringLiteral("unknown format '%1' (table, csv or json)").arg(text));
        options.format = *format;
    }
    if (parser.isSet(names.repeat)) {
        const QString text = parser.value(names.repeat);
        const std::optional<double> seconds = secondsFromText(text);
        if (!seconds || *seconds < kMinRepeatSeconds)
            return usageError(QStringLiteral("--repeat wants a number from %1 to %2, not '%3'")
                                  .arg(kMinRepeatSeconds).arg(kMaxListenSeconds, 0, 'f', 0).arg(text));
        options.repeatSeconds = *seconds;
    }
    if (parser.isSet(names.maxRows)) {
        const QString text = parser.value(names.maxRows);
        const std::optional<int> rows = rowsFromText(text);
        if (!rows) return usageError(QStringLiteral("--max-rows wants a whole number from 1 to %1, not '%2'")
                                         .arg(kMaxRowsLimit).arg(text));
        options.maxRows = *rows;
    }
    options.watch = parser.isSet(names.watch);
    options.untilStopped = options.watch && !parser.isSet(names.seconds);
    options.inventoryFile = parser.value(names.expect);
    options.strict = parser.isSet(names.strict);
    if (parser.isSet(names.expect) && options.inventoryFile.isEmpty()) return usageError(QStringLiteral("--expect wants a file name"));
    if (options.watch && parser.isSet(names.format))
        return usageError(QStringLiteral("--watch writes JSON Lines; --format does not go with it"));
    if (options.watch && parser.isSet(names.expect)) return usageError(QStringLiteral("--watch and --expect do not go together"));
    if (options.strict && !parser.isSet(names.expect)) return usageError(QStringLiteral("--strict goes with --expect"));
    if (parser.isSet(names.spreadsheetSafe)) {
        if (options.format != OutputFormat::Csv)
            return usageError(QStringLiteral("--spreadsheet-safe applies to --format csv only"));
        options.spreadsheetSafe = true;
    }
    return result;
}

// The brackets mirror the combination checks in parseCommandLine: --watch or --expect, with
// --strict only inside the latter. The text has no final newline; helpText relies on its own next
// piece to end the line.
QString usageText() {
    return QStringLiteral(
        "Usage: lumivesta [--protocol P] [--interface ADDR] [--seconds N]\n"
        "                 [--format table|csv|json] [--spreadsheet-safe]\n"
        "                 [--repeat SECONDS] [--watch | --expect FILE [--strict]]\n"
        "                 [--max-rows N]\n"
        "                 [--version] [--help]");
}

// Joins fixed text around a generated protocol list. Defaults and limits in the fixed parts, such
// as 3 seconds or 200000 rows, are typed out and do not follow the constants used in parsing.
QString helpText() {
    QString text = usageText() + QStringLiteral(R"(

Finds audio and audio-over-IP devices on the local IPv4 network, as the
Tavelorn Multi Lumivesta window does: sends the chosen protocol's probe once,
listens for N seconds, then prints every device that answered, in the order
of the window's list (by IP text), with the columns "IP", "Host name",
"MAC Address" and "Extra Info". It can also watch the network and report
every change as it happens, or check it against an inventory.

Options:
  -p, --protocol P      the protocol, by index, label or short name (see
                        Protocols), any case, or all for every protocol at
                        once (default 0)
  -i, --interface ADDR  one of this host's IPv4 addresses to scan from, or
                        0.0.0.0 for every interface (default); used by
                        protocols 0 and 1 only
  -s, --seconds N       seconds to listen after the probe, fractions allowed
                        (default 3)
  -f, --format F        table (default, also when stdout is not a terminal),
                        csv (RFC 4180, CR LF line ends) or json
      --spreadsheet-safe  with csv: an apostrophe before every text that
                        begins with =, +, -, @, a tab or a carriage return,
                        so a spreadsheet does not take it for a formula
  -r, --repeat SECONDS  send the probe again every SECONDS (0.1 or more);
                        with --watch, a device not heard for three rounds
                        is gone
  -w, --watch           listen until stopped (or for N seconds with
                        --seconds) and write a JSON line for every change
  -e, --expect FILE     check the scan against an inventory, the json or csv
                        this program writes, and list every device as
                        present, missing or new
      --strict          with --expect, a new device fails the check as well
      --max-rows N      list at most N rows (default 200000, 1 to 100000000);
                        past it new devices are counted on stderr, not listed
  -V, --version         print the version and exit
  -h, --help            print this help and exit

Protocols:
)");
    for (const int index : kProtocolIndexes) {
        const QStringList lines = QString::fromUtf8(protocolRecord(index).help).split(u'\n');
        text += QStringLiteral("  %1  %2\n").arg(index).arg(protocolLabel(index));
        if (const char* shortName = protocolRecord(index).commandName)
            text += QStringLiteral("       --protocol %1\n").arg(QLatin1String(shortName));
        for (const QString& line : lines) text += QStringLiteral("       %1\n").arg(line);
    }
    text += QStringLiteral("  %1  %2\n").arg(ScanChoice::all().index()).arg(ScanChoice::all().label());
    text += QStringLiteral("       every protocol above at once (also: all); each device is listed\n"
                           "       under its own protocol, in a Protocol column of table and csv\n");
    text += QStringLiteral(R"(
In the table format, control characters in a text show as \n, \r, \t or \xNN
and a backslash as \\; csv (unless --spreadsheet-safe) and json carry the
texts unchanged.

While listening, a terminal on stderr shows the protocol, the port and group,
and a live count of datagrams and rows (with --watch, when stdout goes
elsewhere). Nothing else goes to stderr but errors.
Ctrl-C (SIGINT) or SIGTERM ends the listening early; what was found is printed.

Watching: each line is {"event": E, "time": T, "device": D}, written the
moment it happens. E is "added", "updated" (a text changed), "removed" (a
SAP deletion, say), "gone" (three rounds of --repeat without an
answer; for an sACN source or a PTP clock, also three of its own announce
intervals) or "back" (a gone device answered again). T is ISO 8601 in UTC; D
has the json members of a device plus "interface" and "lastSeen". SAP senders
announce on their own: give them a --repeat longer than their interval.
Ctrl-C or SIGTERM ends the watch with status 0.

Inventory check: a device is matched by protocol and MAC address where both
sides have one, else by protocol, IP and host name. Without --protocol the
scan takes the inventory's (a csv without a "Protocol" column names none).
Table and csv gain a "Status" column; json gives each device a "status" and
adds a "summary" of the counts.

Exit status: 0 after a scan, with or without devices (with --expect, when no
expected device is missing); 1 when the network refused the scan (the message
says why); 2 on a usage error, or for an inventory that cannot be read (the
message names the file and the line); 3 when --expect finds an expected device
missing (with --strict, also when a device is not in the inventory).
)");
    return text;
}
