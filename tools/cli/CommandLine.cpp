#include "tools/cli/CommandLine.h"

#include "protocols/Catalogue.h"
#include "sites/SiteTopics.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString kEveryInterface = QStringLiteral("0.0.0.0");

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
    QString publish = QStringLiteral("publish");
    QString site = QStringLiteral("site");
    QString agent = QStringLiteral("agent");
    QString from = QStringLiteral("from");
    QString passwordFile = QStringLiteral("password-file");
    QString caFile = QStringLiteral("cafile");
    QString cert = QStringLiteral("cert");
    QString key = QStringLiteral("key");
    QString version = QStringLiteral("version");
    QString help = QStringLiteral("help");
};

std::optional<OutputFormat> formatFromText(const QString& text) {
    const QString name = text.toLower();
    if (name == u"table") return OutputFormat::Table;
    if (name == u"csv") return OutputFormat::Csv;
    if (name == u"json") return OutputFormat::Json;
    return std::nullopt;
}

std::optional<double> secondsFromText(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    const double seconds = text.toDouble();
    if (!std::isfinite(seconds) || seconds > kMaxListenSeconds) return std::nullopt;
    return seconds;
}

std::optional<int> rowsFromText(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    const int rows = text.toInt();
    if (rows < 1 || rows > kMaxRowsLimit) return std::nullopt;
    return rows;
}

CommandLine usageError(const QString& message) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = message;
    return result;
}

// The broker's options; an error in one line, or empty.
QString readSiteOptions(const QCommandLineParser& parser, const OptionNames& names, ScanOptions& options) {
    SiteOptions& sites = options.sites;
    const bool publish = parser.isSet(names.publish), from = parser.isSet(names.from);
    const auto given = [&parser](const QString& name) { return parser.isSet(name); };
    if (publish && from) return QStringLiteral("--publish and --from do not go together");
    for (const QString* name : {&names.site, &names.agent})
        if (given(*name) && !publish) return QStringLiteral("--%1 goes with --publish").arg(*name);
    for (const QString* name : {&names.passwordFile, &names.caFile, &names.cert, &names.key})
        if (given(*name) && !publish && !from) return QStringLiteral("--%1 goes with --publish or --from").arg(*name);
    if (!publish && !from) return {};

    const QString url = parser.value(publish ? names.publish : names.from);
    auto parsed = parseBrokerUrl(url);
    if (const auto* error = std::get_if<QString>(&parsed)) return *error;
    sites.broker = std::get<BrokerUrl>(parsed);
    (publish ? sites.publishUrl : sites.fromUrl) = url;
    sites.passwordFile = parser.value(names.passwordFile);
    sites.caFile = parser.value(names.caFile);
    sites.certFile = parser.value(names.cert);
    sites.keyFile = parser.value(names.key);
    if (!sites.broker.tls)
        for (const QString* name : {&names.caFile, &names.cert, &names.key})
            if (given(*name)) return QStringLiteral("--%1 goes with an mqtts:// broker").arg(*name);
    if (given(names.cert) != given(names.key)) return QStringLiteral("--cert and --key go together");

    if (publish) {
        if (!given(names.site)) return QStringLiteral("--publish wants --site NAME");
        sites.site = reducedName(parser.value(names.site));
        sites.agent = reducedName(parser.value(names.agent));
        if (sites.site.isEmpty()) return QStringLiteral("--site wants a name");
        if (given(names.agent) && sites.agent.isEmpty()) return QStringLiteral("--agent wants a name");
        for (const QString* name : {&names.watch, &names.expect, &names.format, &names.seconds, &names.spreadsheetSafe})
            if (given(*name)) return QStringLiteral("--%1 does not go with --publish").arg(*name);
        if (!options.protocolGiven) options.protocol = ScanChoice::all();
        if (!given(names.repeat)) options.repeatSeconds = kAgentRepeatSeconds;
        options.untilStopped = true;
        return {};
    }
    for (const QString* name : {&names.protocol, &names.interface, &names.repeat, &names.maxRows})
        if (given(*name)) return QStringLiteral("--%1 does not go with --from").arg(*name);
    if (!given(names.seconds)) options.seconds = kReaderSeconds;
    return {};
}

}  // namespace

QString ScanOptions::bindAddress() const {
    return interfaceAddress == kEveryInterface ? QString() : interfaceAddress;
}

std::optional<ScanChoice> protocolFromText(const QString& text) {
    const int last = ScanChoice::all().index();
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= QChar(u'0' + last)) return ScanChoice::fromIndex(text[0].unicode() - u'0');
    if (text.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) return ScanChoice::all();
    for (int index = 0; index <= last; ++index)
        if (text.compare(protocolLabel(index), Qt::CaseInsensitive) == 0) return ScanChoice::fromIndex(index);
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
        {names.publish, QString(), QStringLiteral("URL")},
        {names.site, QString(), QStringLiteral("NAME")},
        {names.agent, QString(), QStringLiteral("NAME")},
        {names.from, QString(), QStringLiteral("URL")},
        {names.passwordFile, QString(), QStringLiteral("FILE")},
        {names.caFile, QString(), QStringLiteral("FILE")},
        {names.cert, QString(), QStringLiteral("FILE")},
        {names.key, QString(), QStringLiteral("FILE")},
        {{QStringLiteral("V"), names.version}, QString()},
        {{QStringLiteral("h"), names.help}, QString()},
    });
    if (!parser.parse(QStringList{QStringLiteral("lumivesta")} + arguments)) return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    for (const QString& name : {names.protocol, names.interface, names.seconds, names.format, names.repeat, names.expect,
                                names.maxRows, names.publish, names.site, names.agent, names.from, names.passwordFile,
                                names.caFile, names.cert, names.key})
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
            return usageError(QStringLiteral("unknown protocol '%1' (give 0 to %2, a label or all, see --help)")
                                  .arg(text).arg(ScanChoice::all().index()));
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
    if (const QString error = readSiteOptions(parser, names, options); !error.isEmpty()) return usageError(error);
    return result;
}

QString usageText() {
    return QStringLiteral(
        "Usage: lumivesta [--protocol P] [--interface ADDR] [--seconds N]\n"
        "                 [--format table|csv|json] [--spreadsheet-safe]\n"
        "                 [--repeat SECONDS] [--watch | --expect FILE [--strict]]\n"
        "                 [--max-rows N]\n"
        "       lumivesta --publish URL --site NAME [--agent NAME] [--protocol P]\n"
        "                 [--interface ADDR] [--repeat SECONDS] [BROKER OPTIONS]\n"
        "       lumivesta --from URL [--format F | --watch | --expect FILE [--strict]]\n"
        "                 [--seconds N] [BROKER OPTIONS]\n"
        "                 [--version] [--help]");
}

QString helpText() {
    QString text = usageText() + QStringLiteral(R"(

Finds audio and audio-over-IP devices on the local IPv4 network, as the
Tavelorn Multi Lumivesta window does: sends the chosen protocol's probe once,
listens for N seconds, then prints every device that answered, in the order
of the window's list (by IP text), with the columns "IP", "Host name",
"MAC Address" and "Extra Info". It can also watch the network and report
every change as it happens, or check it against an inventory.

Options:
  -p, --protocol P      the protocol, by index (0 to 8) or label, any case,
                        or all for every protocol at once (default 0)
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
      --publish URL     an agent: scan (every protocol unless --protocol),
                        probe again every --repeat (default 10) seconds
                        until stopped, and publish the devices for --site
                        to the broker at URL (see Sites below)
      --site NAME       the site the agent's network belongs to
      --agent NAME      the agent's name in its site (default: the host name)
      --from URL        list the devices of every site from the broker at
                        URL instead of scanning; with --watch, their events
      --password-file FILE  the broker password: the file's first line
                        (else the environment's LUMIVESTA_MQTT_PASSWORD)
      --cafile FILE     mqtts: the certificate authority to check the broker
                        against (default: the system's)
      --cert FILE       mqtts: a client certificate to show the broker
      --key FILE        mqtts: the private key of the --cert certificate
  -V, --version         print the version and exit
  -h, --help            print this help and exit

Protocols:
)");
    for (int index = 0; index < kProtocolCount; ++index) {
        const QStringList lines = QString::fromUtf8(protocolRecord(index).help).split(u'\n');
        text += QStringLiteral("  %1  %2\n").arg(index).arg(protocolLabel(index));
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
answer) or "back" (a gone device answered again). T is ISO 8601 in UTC; D has
the json members of a device plus "interface" and "lastSeen". SAP senders
announce on their own: give them a --repeat longer than their interval.
Ctrl-C or SIGTERM ends the watch with status 0.

Inventory check: a device is matched by protocol and MAC address where both
sides have one, else by protocol, IP and host name. Without --protocol the
scan takes the inventory's (a csv without a "Protocol" column names none).
Table and csv gain a "Status" column; json gives each device a "status" and
adds a "summary" of the counts.

Sites: a broker URL is mqtt://[USER@]HOST[:PORT]/PREFIX, or mqtts:// for
TLS (port 1883, 8883 with TLS; PREFIX lumivesta/v1 unless given). The
broker's certificate is always verified. The password is never an argument.
Plain mqtt:// to a host other than this one works, with a warning that the
traffic is not encrypted. An agent reconnects by itself (waits of 1 s up to
30 s) and writes its state on stderr as JSON lines: "connected",
"disconnected" with the reason, and "publishing" with the count of devices.
--from waits for the broker's retained state (at most --seconds, default 2),
then lists every site's devices with "Site", "Agent" and "Stale" columns
(json: "site", "agent", "stale"); a device of an agent that is offline is
stale. --from --watch writes every agent's events with "site" and "agent",
and "agent-online" and "agent-offline". An inventory for --expect may give a
device the "site" (csv: "Site") it is expected at. Messages from the broker
that are not valid are ignored and counted on stderr.

Exit status: 0 after a scan, with or without devices (with --expect, when no
expected device is missing); 1 when the network refused the scan (the message
says why); 2 on a usage error, or for an inventory that cannot be read (the
message names the file and the line); 3 when --expect finds an expected device
missing (with --strict, also when a device is not in the inventory); 4 when
--from could not reach the broker. A password file that cannot be read is a
usage error (2).
)");
    return text;
}
