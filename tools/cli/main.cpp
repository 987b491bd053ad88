// lumivesta: the window's scan from a shell. One scan of one protocol, a fixed
// time of listening, then the device table on stdout; or a watch that writes
// every change of the table as it happens; or a check of the table against an
// inventory. With a broker: an agent that publishes its scan for a site, or a
// reader of every site (SiteRuns.h).

#include "table/DeviceTable.h"
#include "scan/LocalAddresses.h"
#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"
#include "tools/cli/CommandLine.h"
#include "table/DeviceEvents.h"
#include "tools/cli/Inventory.h"
#include "tools/cli/InventoryReport.h"
#include "tools/cli/OutputFormat.h"

#include "tools/cli/ScanRun.h"
#include "tools/cli/SiteRuns.h"

#include <QCoreApplication>
#include <QFile>

#include <vector>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Returns 1 both when start() fails and when the output cannot be written. The table goes out
// after listen() has returned, so the live count is over by then.
int runScan(const ScanOptions& options) {
    ScanRun run(options, options.protocol);
    if (!run.start()) return 1;
    run.listen({}, true);
    const CsvCells cells = options.spreadsheetSafe ? CsvCells::SpreadsheetSafe : CsvCells::Exact;
    if (!writeOutput(formatOutput(options.format, options.protocol, options.interfaceAddress, run.rows(), cells))) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    return 0;
}

int runWatch(const ScanOptions& options) {
    ScanRun run(options, options.protocol);
    // The callback holds a reference to this flag, so it is declared before watch. The first
    // failed write clears it: later events are skipped, exit(1) asks the event loop to stop, and
    // the test after listen() reports the failure.
    bool written = true;
    TableWatch watch(run.table(), run.watchSources(), [&written](DeviceEvent event, const QDateTime& time, const WatchedDevice& device) {
        if (written && !writeOutput(eventLine(event, time, device))) {
            written = false;
            QCoreApplication::exit(1);
        }
    });
    // Connected before start(), so that a row confirmed as soon as the scan begins already reaches
    // the watch.
    QObject::connect(&run.table(), &DeviceTable::rowConfirmed, &watch, &TableWatch::rowHeard);
    if (!run.start()) return 1;
    run.listen(
        [&] {
            run.refreshAddresses();
            watch.startRound();
        },
        // The live count would break into the event lines on one terminal.
        !isTerminal(stdout));
    if (!written) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    return 0;
}

// Returns 2 for an inventory that cannot be read or used, 1 when the scan cannot start or the
// report cannot be written. The inventory is settled before the scan, so a bad file fails without
// the listening time.
int runInventoryCheck(const ScanOptions& options) {
    std::optional<Inventory> read = readInventoryFile(options.inventoryFile);
    if (!read) return 2;
    Inventory& inventory = *read;
    const auto reportError = [&options](const InventoryError& error) {
        writeError(QStringLiteral("lumivesta: %1:%2: %3\n").arg(options.inventoryFile).arg(error.line).arg(error.message));
        return 2;
    };
    // Without protocolGiven this passes nullopt, so the value options.protocol holds anyway is not
    // taken for a choice. The error is tested first because std::get throws on the wrong
    // alternative.
    const auto protocol = protocolToScan(inventory, options.protocolGiven ? std::optional(options.protocol) : std::nullopt);
    if (const auto* error = std::get_if<InventoryError>(&protocol)) return reportError(*error);
    const ScanChoice choice = std::get<ScanChoice>(protocol);

    ScanRun run(options, choice);
    if (!run.start()) return 1;
    run.listen({}, true);
    std::vector<ListedDevice> found;
    // A negative row.protocol is replaced by the index of the scan's choice: with index 6, a row
    // holding -1 is listed under 6.
    for (const DeviceRow& row : run.rows()) found.push_back({row.protocol >= 0 ? row.protocol : choice.index(), row});
    const InventoryCheck check = checkInventory(inventory.devices, found);
    if (!writeOutput(formatInventoryCheck(options.format, choice, options.interfaceAddress, check))) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    // Missing devices fail the check in any case, added ones only under strict: missing 0 and
    // added 2 returns 0 without it and kExitInventoryMismatch with it.
    const bool failed = check.missing > 0 || (options.strict && check.added > 0);
    return failed ? kExitInventoryMismatch : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    // In text mode Windows would write each \n as CR LF, so this has to come before the first
    // output.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumivesta"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVESTA_VERSION));

    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments().mid(1), LocalAddresses());
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        return writeOutput(helpText().toUtf8()) ? 0 : 1;
    case CommandLine::Action::Version:
        return writeOutput(QStringLiteral("lumivesta %1\n").arg(QCoreApplication::applicationVersion()).toUtf8()) ? 0 : 1;
    case CommandLine::Action::UsageError:
        writeError(QStringLiteral("lumivesta: %1\n%2\nTry 'lumivesta --help' for more.\n")
                       .arg(commandLine.error, usageText()));
        return 2;
    case CommandLine::Action::Scan:
        break;
    }
    // The order decides when several options are set: publishUrl wins over fromUrl, and both come
    // before watch and inventoryFile, since runFrom watches and checks by itself.
    if (!commandLine.options.sites.publishUrl.isEmpty()) return runPublish(commandLine.options);
    if (!commandLine.options.sites.fromUrl.isEmpty()) return runFrom(commandLine.options);
    if (commandLine.options.watch) return runWatch(commandLine.options);
    if (!commandLine.options.inventoryFile.isEmpty()) return runInventoryCheck(commandLine.options);
    return runScan(commandLine.options);
}
