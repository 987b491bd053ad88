#pragma once
// The command line of the scanner, read without side effects: what to do, or
// the one-line reason the arguments cannot be used.

#include "protocols/ScanChoice.h"
#include "sites/BrokerUrl.h"
#include "table/RowBound.h"
#include "tools/cli/OutputFormat.h"

#include <QString>
#include <QStringList>

#include <optional>

// A broker to publish the scan to (an agent) or to read every site from.
struct SiteOptions {
    QString publishUrl;  // --publish, as given
    QString fromUrl;     // --from, as given
    BrokerUrl broker;    // the one given, parsed
    QString site;        // --site, reduced to a topic's characters
    QString agent;       // --agent, reduced; empty: the host name's
    QString passwordFile;
    QString caFile;
    QString certFile;
    QString keyFile;
};

struct ScanOptions {
    ScanChoice protocol = ScanChoice::one(0);
    QString interfaceAddress = QStringLiteral("0.0.0.0");  // as given; "0.0.0.0" means every interface
    double seconds = 3;
    OutputFormat format = OutputFormat::Table;
    bool protocolGiven = false;  // --protocol was on the command line

    // --watch: JSON Lines of every change of the table, until stopped or, with
    // --seconds, for that long.
    bool watch = false;
    bool untilStopped = false;
    // --repeat: the probe is sent again at this period; 0 sends it once.
    double repeatSeconds = 0;
    // --expect: the inventory to check the scan against, and --strict.
    QString inventoryFile;
    bool strict = false;
    // CSV cells that a spreadsheet would take for a formula get an apostrophe.
    bool spreadsheetSafe = false;
    // --max-rows: the most rows listed; new devices past it are counted, not listed.
    int maxRows = RowBound::kDefaultMaxRows;
    SiteOptions sites;

    // The scan engine's bind address: empty for every interface.
    QString bindAddress() const;
};

struct CommandLine {
    enum class Action { Scan, Help, Version, UsageError };
    Action action = Action::Scan;
    ScanOptions options;
    QString error;  // one line, for UsageError
};

inline constexpr double kMaxListenSeconds = 7 * 24 * 3600;
inline constexpr double kMinRepeatSeconds = 0.1;
// An agent's period of probes, and a reader's longest wait for the retained state.
inline constexpr double kAgentRepeatSeconds = 10;
inline constexpr double kReaderSeconds = 2;
// The largest --max-rows: some 45 GB of rows.
inline constexpr int kMaxRowsLimit = 100'000'000;

// The exit status of a scan whose inventory check found a device missing (or,
// with --strict, a device not in the inventory).
inline constexpr int kExitInventoryMismatch = 3;
// The exit status of a reader that could not reach its broker.
inline constexpr int kExitBrokerUnreachable = 4;

// A protocol from its index "0" to "7" or its label, or all of them from "8",
// "all" or their label; case-insensitive.
std::optional<ScanChoice> protocolFromText(const QString& text);

// `arguments` without the program name; `localAddresses` are the host's IPv4
// addresses that --interface may name besides "0.0.0.0".
CommandLine parseCommandLine(const QStringList& arguments, const QStringList& localAddresses);

// "Usage: lumivesta [--protocol P] ...", without a final line end.
QString usageText();

// The text of --help: usage, options, what each protocol finds, exit status.
QString helpText();
