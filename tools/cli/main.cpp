// lumivesta: the window's scan from a shell. One scan of one protocol, a fixed
// time of listening, then the device table on stdout; or a watch that writes
// every change of the table as it happens; or a check of the table against an
// inventory.

#include "table/DeviceTable.h"
#include "scan/LocalAddresses.h"
#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"
#include "tools/cli/CommandLine.h"
#include "events/DeviceEvents.h"
#include "events/EventCommand.h"
#include "table/Inventory.h"
#include "tools/cli/InventoryReport.h"
#include "tools/cli/OutputFormat.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool isTerminal(FILE* stream) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream));
#else
    return isatty(fileno(stream));
#endif
}

void writeError(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

bool writeOutput(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

#ifndef Q_OS_WIN
// SIGINT and SIGTERM end the listening early; the rows found so far are still
// printed. A second signal has its default effect.
int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void stopOnSignals(QObject* owner, const std::function<void()>& stop) {
    if (::pipe(signalPipe) != 0) return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, stop] {
        notifier->setEnabled(false);
        stop();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#endif

// The status line on a terminal: rewritten in place while listening.
class StatusLine {
public:
    explicit StatusLine(bool shown) : shown_(shown) {}
    void show(const QString& text) {
        if (!shown_ || text == last_) return;
        writeError(QStringLiteral("\r%1\x1b[K").arg(text));
        last_ = text;
    }
    void finish(const QString& text) {
        if (shown_) writeError(QStringLiteral("\r%1\x1b[K\n").arg(text));
    }
    void line(const QString& text) {
        if (shown_) writeError(text + u'\n');
    }
    // A line of its own whether or not the status is shown; the status, if
    // shown, is written again below it.
    void note(const QString& text) {
        writeError(shown_ ? QStringLiteral("\r\x1b[K%1\n").arg(text) : text + u'\n');
        last_.clear();
    }
    bool shown() const { return shown_; }

private:
    bool shown_;
    QString last_;
};

// This host's interface on the network that holds `ip`: its address, or an
// empty text when no interface's network holds it.
QString facingInterface(const QString& ip, const QList<QNetworkAddressEntry>& entries) {
    const QHostAddress peer(ip);
    for (const QNetworkAddressEntry& entry : entries)
        if (peer.isInSubnet(entry.ip(), entry.prefixLength())) return entry.ip().toString();
    return {};
}

QList<QNetworkAddressEntry> interfaceAddresses() {
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) || !iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) entries << entry;
    }
    return entries;
}

// One scan from its start to the end of its listening: the engine, its table,
// the status line, the rounds of --repeat and the signals that end it early.
class ScanRun {
public:
    ScanRun(const ScanOptions& options, ScanChoice choice)
        : options_(options), choice_(choice), engine_(table_), status_(isTerminal(stderr)) {
        table_.setMergeRepeatedAnswers(options.repeatSeconds > 0);
        table_.setMaxRows(options.maxRows);
        QObject::connect(&table_, &DeviceTable::listFull, [this] {
            status_.note(QStringLiteral("lumivesta: %1 (see --max-rows)").arg(listFullNotice(table_.maxRows())));
        });
    }

    const DeviceTable& table() const { return table_; }
    ScanChoice choice() const { return choice_; }
    // A line of its own on stderr, the status (if shown) below it.
    void note(const QString& text) { status_.note(text); }

    // Starts the scan; false when the network refused it (the message is written).
    bool start() {
        try {
            engine_.startScan(choice_, options_.bindAddress());
        } catch (const ScanError& error) {
            switch (error.kind()) {
            case ScanError::Kind::ProtocolsFailed:
                // The other protocols listen: the scan goes on.
                for (const QString& line : error.message().split(u'\n'))
                    writeError(QStringLiteral("lumivesta: %1\n").arg(line));
                return true;
            default:
                writeError(QStringLiteral("lumivesta: %1\n").arg(error.message()));
                return false;
            }
        }
        return true;
    }

    // Listens until the time is up or a signal comes; `beforeRound` runs
    // before each probe of --repeat. `liveCount` shows the count of datagrams
    // and rows on a terminal. Returns the status QCoreApplication::exit gave.
    int listen(const std::function<void()>& beforeRound, bool liveCount) {
        const std::optional<double> seconds = options_.untilStopped ? std::nullopt : std::optional(options_.seconds);
        ScanStatus where = engine_.status();
        // The line names the address given, whichever protocol listens there.
        where.bindAddress = options_.bindAddress();
        status_.line(listeningLine(choice_.label(), where, seconds));
        QTimer ticker;
        if (liveCount) {
            ticker.setInterval(100);
            QObject::connect(&ticker, &QTimer::timeout, [this] { status_.show(progress()); });
            ticker.start();
            status_.show(progress());
        }
        QTimer rounds;
        if (options_.repeatSeconds > 0) {
            QObject::connect(&rounds, &QTimer::timeout, [this, &beforeRound] {
                if (beforeRound) beforeRound();
                probeAgain();
            });
            rounds.start(static_cast<int>(std::llround(options_.repeatSeconds * 1000)));
        }
        QTimer listening;
        listening.setSingleShot(true);
        QObject::connect(&listening, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        if (seconds) listening.start(static_cast<int>(std::llround(*seconds * 1000)));
#ifndef Q_OS_WIN
        stopOnSignals(&listening, [] { QCoreApplication::exit(0); });
#endif
        const int status = QCoreApplication::exec();
        ticker.stop();
        rounds.stop();
        engine_.stop();
        if (liveCount && status_.shown()) status_.finish(progress());
        else if (table_.rowsNotListed() > 0) writeError(QStringLiteral("lumivesta: %1\n").arg(listFullText()));
        return status;
    }

    std::vector<DeviceRow> rows() const {
        std::vector<DeviceRow> rows;
        rows.reserve(static_cast<std::size_t>(table_.count()));
        for (int position = 0; position < table_.count(); ++position) rows.push_back(table_.rowAt(position));
        return rows;
    }

private:
    QString progress() const {
        const ReceiveStats stats = engine_.receiveStats();
        const QString line = progressLine(stats.datagramsHandled, table_.count(), stats.kernelDrops);
        return table_.rowsNotListed() > 0 ? line + QStringLiteral(". ") + listFullText() : line;
    }

    QString listFullText() const { return ::listFullText(table_.maxRows(), table_.rowsNotListed()); }

    // A probe that cannot leave in a later round is said once; the scan goes on
    // with what it hears.
    void probeAgain() {
        try {
            engine_.probeAgain();
            probeFailing_ = false;
        } catch (const ScanError& error) {
            if (!std::exchange(probeFailing_, true)) writeError(QStringLiteral("lumivesta: %1\n").arg(error.message()));
        }
    }

    const ScanOptions& options_;
    ScanChoice choice_;
    DeviceTable table_;
    ScanEngine engine_;
    StatusLine status_;
    bool probeFailing_ = false;
};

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
    QList<QNetworkAddressEntry> addresses = interfaceAddresses();
    TableWatch::Sources sources;
    sources.roundsBeforeGone = options.goneAfterRounds;
    sources.protocolOf = [&run](const DeviceRow& row) { return row.protocol >= 0 ? row.protocol : run.choice().index(); };
    sources.interfaceOf = [&](const DeviceRow& row) {
        if (!row.interfaceAddress.isEmpty()) return row.interfaceAddress;
        const ScanChoice scanned = run.choice();
        const bool chosen = !options.bindAddress().isEmpty() && scanned.isListed() && !scanned.isAll() &&
                            protocolRecord(scanned.protocol()).usesInterfaceChoice;
        return chosen ? options.bindAddress() : facingInterface(row.ip, addresses);
    };
    bool written = true;
    EventCommand command(options.onEventCommand);
    // Its failures are said; the watch goes on.
    QObject::connect(&command, &EventCommand::failed, [&run](const QString& message) { run.note(QStringLiteral("lumivesta: ") + message); });
    TableWatch watch(run.table(), sources, [&written, &command](const DeviceChange& change) {
        const QByteArray line = eventLine(change);
        if (written && !writeOutput(line)) {
            written = false;
            QCoreApplication::exit(1);
        }
        command.run(line);
    });
    QObject::connect(&run.table(), &DeviceTable::rowConfirmed, &watch, &TableWatch::rowHeard);
    if (!run.start()) return 1;
    run.listen(
        [&] {
            addresses = interfaceAddresses();
            watch.startRound();
        },
        // The live count would break into the event lines on one terminal.
        !isTerminal(stdout));
    if (const qint64 left = command.finish())
        run.note(QStringLiteral("lumivesta: the watch ended before the on-event command had %1 of its events").arg(left));
    if (!written) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    return 0;
}

int runInventoryCheck(const ScanOptions& options) {
    const QString& name = options.inventoryFile;
    auto read = readInventoryFile(name);
    const auto reportError = [&name](const InventoryError& error) {
        writeError(QStringLiteral("lumivesta: %1\n").arg(inventoryErrorText(name, error)));
        return 2;
    };
    if (const auto* error = std::get_if<InventoryError>(&read)) return reportError(*error);
    Inventory& inventory = std::get<Inventory>(read);
    const auto protocol = protocolToScan(inventory, options.protocolGiven ? std::optional(options.protocol) : std::nullopt);
    if (const auto* error = std::get_if<InventoryError>(&protocol)) return reportError(*error);
    const ScanChoice choice = std::get<ScanChoice>(protocol);

    ScanRun run(options, choice);
    if (!run.start()) return 1;
    run.listen({}, true);
    std::vector<ListedDevice> found;
    for (const DeviceRow& row : run.rows()) found.push_back({row.protocol >= 0 ? row.protocol : choice.index(), row});
    const InventoryCheck check = checkInventory(inventory.devices, found);
    if (!writeOutput(formatInventoryCheck(options.format, choice, options.interfaceAddress, check))) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    const bool failed = check.missing > 0 || (options.strict && check.added > 0);
    return failed ? kExitInventoryMismatch : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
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
    if (commandLine.options.watch) return runWatch(commandLine.options);
    if (!commandLine.options.inventoryFile.isEmpty()) return runInventoryCheck(commandLine.options);
    return runScan(commandLine.options);
}
