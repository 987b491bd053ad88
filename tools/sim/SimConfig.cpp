/*
 * Turns the simulator's words into a SimConfig and works out what a simulated device says about
 * itself. parseArguments replaces --file by the words splitDescription finds in that file, then
 * parseOptions walks the flat list: a --protocol appends groups with default texts, and later
 * options change the groups added by the last one. The value parsers return nullopt for bad input,
 * which ends parsing with an error and no config. Names and extra texts stay templates until
 * deviceFacts expands them for one device.
 */
#include "tools/sim/SimConfig.h"

#include "protocols/Catalogue.h"

#include <QFile>
#include <QHostAddress>

#include <cmath>

namespace sim {

namespace {

std::optional<std::uint32_t> parseIPv4(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
    return address.toIPv4Address();
}

// Both bounds are inclusive. Only a lowercase 0x switches to base 16: 0x0102 gives 258, while 0102
// is read in base 10 and gives 102.
std::optional<long long> parseNumber(const QString& text, long long min, long long max) {
    bool ok = false;
    const long long value = text.startsWith(u"0x") ? text.mid(2).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
    if (!ok || value < min || value > max) return std::nullopt;
    return value;
}

// Finite and in range: the simulator turns seconds into milliseconds of a clock.
std::optional<double> parseSeconds(const QString& text, double min, double max) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < min || value > max) return std::nullopt;
    return value;
}

}  // namespace

// Names are tried before numbers, and null entries among them are skipped. An index below the
// limit is still refused unless isProtocolIndex knows it. The -1 for "all" must not reach
// deviceRecord.
std::optional<int> parseProtocol(const QString& text) {
    for (const int protocol : kProtocolIndexes)
        for (const char* name : deviceRecord(protocol).names)
            if (name && text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return protocol;
    if (text.compare(u"all", Qt::CaseInsensitive) == 0) return -1;
    if (const auto index = parseNumber(text, 0, kIndexLimit - 1); index && isProtocolIndex(int(*index)))
        return static_cast<int>(*index);
    return std::nullopt;
}

// A group has at most 65535 devices, so a longer list would only cost memory.
constexpr std::size_t kMaxAddresses = 65536;

// Text with nothing but commas is refused, so a returned list holds at least one address. Order
// and duplicates are kept.
std::optional<std::vector<std::uint32_t>> parseAddresses(const QString& text) {
    std::vector<std::uint32_t> addresses;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype dash = item.indexOf(u'-');
        if (dash < 0) {
            const auto address = parseIPv4(item);
            if (!address) return std::nullopt;
            if (addresses.size() == kMaxAddresses) return std::nullopt;
            addresses.push_back(*address);
            continue;
        }
        const auto first = parseIPv4(item.left(dash));
        QString lastText = item.mid(dash + 1);
        if (!lastText.contains(u'.')) lastText = item.left(dash).section(u'.', 0, 2) + u'.' + lastText;
        const auto last = parseIPv4(lastText);
        // The difference is one less than the number of addresses, hence >=: with 65530 stored, 6
        // more fit, so a difference of 5 passes and 6 is refused. Testing *last < *first before
        // subtracting keeps the unsigned difference from wrapping.
        if (!first || !last || *last < *first || *last - *first >= kMaxAddresses - addresses.size())
            return std::nullopt;
        for (std::uint32_t a = *first;; ++a) {
            addresses.push_back(a);
            if (a == *last) break;
        }
    }
    if (addresses.empty()) return std::nullopt;
    return addresses;
}

DeviceFacts deviceFacts(const DeviceGroup& group, int number, std::uint32_t address) {
    return {
        .number = number,
        .address = address,
        .name = expandTemplate(group.name, number, address),
        .extra = expandTemplate(group.extra, number, address),
        .mac = deviceMac(group.protocol, number),
        .firmware = group.firmware,
        .oem = group.oem,
        .layout = group.layout,
    };
}

// Dereferences without a test, so protocol must be an index whose catalogue entry has a device
// record; parseOptions stores only indexes from kProtocolIndexes.
const DeviceRecord& deviceRecord(int protocol) { return *protocolRecord(protocol).device; }

// The number fills the last two bytes, high byte first: 258 is 0x0102 and ends in 01 02. Two
// groups of one protocol with overlapping numbers share addresses.
QByteArray deviceMac(int protocol, int number) {
    QByteArray mac(6, '\0');
    mac[0] = 0x02;  // locally administered, unicast
    mac[1] = 0x4c;
    mac[2] = 0x56;
    mac[3] = static_cast<char>(protocol);
    mac[4] = static_cast<char>((number >> 8) & 0xFF);
    mac[5] = static_cast<char>(number & 0xFF);
    return mac;
}

// One pass from left to right, so inserted text is not expanded again. With number 7, "100%% %d"
// becomes "100% 7". An unknown pair such as %x, or a % at the end, is copied as it stands.
QByteArray expandTemplate(const QString& pattern, int number, std::uint32_t address) {
    QString text;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            if (next == u'd') { text += QString::number(number); ++i; continue; }
            if (next == u'a') { text += ipv4AddressText(address); ++i; continue; }
            if (next == u'%') { text += u'%'; ++i; continue; }
        }
        text += pattern[i];
    }
    return text.toUtf8();
}

// %1 is filled here; %d is no place marker for arg() and survives for expandTemplate.
QString defaultName(int protocol) {
    const char* name = deviceRecord(protocol).nameTemplate;
    return name ? QString::fromLatin1(name) : QStringLiteral("Sim %1 %d").arg(protocolLabel(protocol));
}

QString defaultExtra(int protocol) {
    const char* extra = deviceRecord(protocol).extraTemplate;
    return QString::fromLatin1(extra ? extra : "Simulated device %d at %a");
}

// Quotes are dropped and only switch off the meaning of spaces and #, so they may sit inside a
// word: a"b c"d gives "ab cd". Outside quotes, # opens a comment only where a word could start, so
// a#b stays whole.
QStringList splitDescription(const QString& text) {
    QStringList words;
    QString word;
    bool quoted = false, inWord = false, comment = false;
    for (const QChar c : text) {
        if (comment) {
            comment = c != u'\n';
            continue;
        }
        if (c == u'"') {
            quoted = !quoted;
            // Marks a word even if no character follows, so that "" yields an empty word and an
            // option can be given an empty value.
            inWord = true;
        } else if (!quoted && c == u'#' && !inWord) {
            comment = true;
        } else if (!quoted && c.isSpace()) {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.append(word);
    return words;
}

namespace {
// The protocols' first names, wrapped below 80 columns after the option's column.
QString protocolChoices() {
    // As wide as the option's column in usage(), so wrapped lines align. The 2 added below counts
    // the space before a name and the comma after it.
    const QString indent(19, u' ');
    QString text, line;
    for (const int protocol : kProtocolIndexes) {
        const QString name = QString::fromLatin1(deviceRecord(protocol).names[0]);
        if (!line.isEmpty() && indent.size() + line.size() + name.size() + 2 > 79) {
            text += line + u'\n' + indent;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + name + u',';
    }
    return text + line + QStringLiteral(" an index 0-%1 but %2, or all; starts a group\n").arg(kIndexLimit - 1).arg(kAllProtocolsIndex);
}
}  // namespace

QString usage() {
    // The parts are joined with + and not filled by arg(), so %d, %a and %% are printed as
    // written.
    return QStringLiteral(
        "usage: lumivesta-sim [--duration S] [--verbose] [--file PATH]\n"
        "                     --protocol P [group options] [--protocol P [group options]]...\n"
        "       lumivesta-sim --help | --version\n"
        "Plays network devices that answer the scanner's probes.\n"
        "  --protocol P     ") + protocolChoices() + QStringLiteral(
        "group options (apply to the group(s) of the last --protocol):\n"
        "  --count N        devices in the group (default 1)\n"
        "  --first N        number of the first device (default 1)\n"
        "  --name T         name template: %d device number, %a its address, %% percent\n"
        "  --extra T        Tavelorn third line, LiveWire text after the name, sACN\n"
        "                   universes (\"1-3, 7\"), PTP domain\n"
        "  --layout L       IP Audio Module reply layout: plain or shifted\n"
        "  --bind A         send from address A (same as --addresses A)\n"
        "  --addresses L    e.g. 10.77.1.10-10.77.1.250 or 10.0.0.1,10.0.0.5: device i\n"
        "                   sends from address i modulo the list's length\n"
        "  --firmware N     firmware word (IP Audio Module, Art-Net), e.g. 0x0102\n"
        "  --oem N          Art-Net OEM code\n"
        "  --reply-to W     requester or group (mDNS and LiveWire answer the group by default)\n"
        "  --delay MS       wait before answering (default 0: at once)\n"
        "  --rate N         answers per second (default 0: one sendmmsg burst)\n"
        "  --interval S     SAP, sACN and PTP announcement period in seconds (default 5)\n"
        "A description file holds the same words; \"...\" keeps spaces, # starts a comment.\n"
        "The addresses must be configured on the namespace's interfaces (ip addr add).\n");
}

ParseResult parseArguments(const QStringList& input) {
    QStringList arguments;
    for (qsizetype i = 0; i < input.size(); ++i) {
        // A --file without a path is passed on, and parseOptions reports the missing value. Words
        // from a file are not searched for another --file, so files cannot nest.
        if (input[i] == u"--file" && i + 1 < input.size()) {
            QFile file(input[++i]);
            if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, QStringLiteral("cannot read %1").arg(file.fileName())};
            arguments += splitDescription(QString::fromUtf8(file.readAll()));
        } else {
            arguments.append(input[i]);
        }
    }
    return parseOptions(arguments);
}

ParseResult parseOptions(const QStringList& arguments) {
    SimConfig config;
    std::size_t groupStart = 0;  // the groups the group options apply to
    auto fail = [](const QString& message) { return ParseResult{std::nullopt, message}; };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString option = arguments[i];
        if (option == u"--help" || option == u"-h") return fail(QStringLiteral("help"));
        if (option == u"--version") return fail(QStringLiteral("version"));
        if (option == u"--verbose") {
            config.verbose = true;
            continue;
        }
        if (i + 1 >= arguments.size()) return fail(QStringLiteral("%1 needs a value").arg(option));
        const QString value = arguments[++i];
        auto bad = [&] { return fail(QStringLiteral("bad value for %1: %2").arg(option, value)); };

        if (option == u"--duration") {
            const auto seconds = parseSeconds(value, 0, kMaxDurationSeconds);
            if (!seconds) return bad();
            config.durationSeconds = *seconds;
            continue;
        }
        if (option == u"--protocol") {
            const auto protocol = parseProtocol(value);
            if (!protocol) return bad();
            // Taken before the push, so it marks the first new group. With two groups present,
            // "all" sets it to 2, and the options that follow leave groups 0 and 1 alone.
            groupStart = config.groups.size();
            for (const int p : kProtocolIndexes) {
                if (*protocol != -1 && p != *protocol) continue;
                DeviceGroup group;
                group.protocol = p;
                group.name = defaultName(p);
                group.extra = defaultExtra(p);
                config.groups.push_back(group);
            }
            continue;
        }
        // True only while no group exists, since a --protocol that parses adds at least one. An
        // unknown option this early gets this message too.
        if (groupStart >= config.groups.size()) return fail(QStringLiteral("%1 before any --protocol").arg(option));

        for (std::size_t g = groupStart; g < config.groups.size(); ++g) {
            DeviceGroup& group = config.groups[g];
            if (option == u"--count" || option == u"--first") {
                const auto n = parseNumber(value, option == u"--count" ? 0 : 1, 65535);
                if (!n) return bad();
                (option == u"--count" ? group.count : group.first) = static_cast<int>(*n);
            } else if (option == u"--name") {
                group.name = value;
            } else if (option == u"--extra") {
                group.extra = value;
            } else if (option == u"--layout") {
                if (value != u"plain" && value != u"shifted") return bad();
                group.layout = value == u"shifted" ? ModuleLayout::Shifted : ModuleLayout::Plain;
            } else if (option == u"--bind" || option == u"--addresses") {
                const auto addresses = parseAddresses(value);
                // --bind shares the list parser but needs exactly one address. Both options
                // replace an earlier list and do not extend it.
                if (!addresses || (option == u"--bind" && addresses->size() != 1)) return bad();
                group.addresses = *addresses;
            } else if (option == u"--firmware" || option == u"--oem") {
                const auto n = parseNumber(value, 0, 0xFFFF);
                if (!n) return bad();
                (option == u"--firmware" ? group.firmware : group.oem) = static_cast<std::uint16_t>(*n);
            } else if (option == u"--reply-to") {
                if (value != u"requester" && value != u"group") return bad();
                group.replyTo = value == u"group" ? ReplyTarget::Group : ReplyTarget::Requester;
            } else if (option == u"--delay" || option == u"--rate") {
                const auto n = parseNumber(value, 0, 10'000'000);
                if (!n) return bad();
                (option == u"--delay" ? group.delayMs : group.rate) = static_cast<int>(*n);
            } else if (option == u"--interval") {
                // 0 is refused here, unlike for --duration, where it means no limit.
                const auto seconds = parseSeconds(value, 0.01, kMaxIntervalSeconds);
                if (!seconds) return bad();
                group.intervalSeconds = *seconds;
            } else {
                return fail(QStringLiteral("unknown option %1").arg(option));
            }
        }
    }
    // Reached with an empty argument list, or with nothing but --duration and --verbose.
    if (config.groups.empty()) return fail(QStringLiteral("no --protocol given"));
    return {config, {}};
}

}  // namespace sim
