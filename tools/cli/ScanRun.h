#pragma once
// What every mode of the command-line scanner shares: its terminal (stderr
// for messages and the status line, stdout for the output), the signals that
// stop it, and one scan from its start to the end of its listening.

#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"
#include "table/DeviceEvents.h"
#include "table/DeviceTable.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Inventory.h"
#include "tools/cli/OutputFormat.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkAddressEntry>
#include <QString>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <optional>
#include <functional>
#include <vector>

bool isTerminal(FILE* stream);
void writeError(const QString& text);
// False when stdout could not take it.
bool writeOutput(const QByteArray& bytes);

// SIGINT and SIGTERM call `stop` (once; a second signal has its default
// effect). Nothing on Windows.
void stopOnSignals(QObject* owner, const std::function<void()>& stop);

// This host's interface on the network that holds `ip`: its address, or an
// empty text when no interface's network holds it.
QString facingInterface(const QString& ip, const QList<QNetworkAddressEntry>& entries);
// The IPv4 addresses of the host's interfaces that are up, loopback aside.
QList<QNetworkAddressEntry> interfaceAddresses();

// The inventory file of --expect; nothing when it cannot be read (the
// message names the file and the line).
std::optional<Inventory> readInventoryFile(const QString& name);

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

    // Each row's protocol and the host's interface it is heard through, as the
    // event stream and an agent say them; refreshAddresses() reads the
    // interfaces again (before each round of --repeat).
    TableWatch::Sources watchSources() {
        TableWatch::Sources sources;
        sources.protocolOf = [this](const DeviceRow& row) { return row.protocol >= 0 ? row.protocol : choice_.index(); };
        sources.interfaceOf = [this](const DeviceRow& row) {
            if (!row.interfaceAddress.isEmpty()) return row.interfaceAddress;
            const bool chosen = !options_.bindAddress().isEmpty() && choice_.isListed() && !choice_.isAll() &&
                                protocolRecord(choice_.protocol()).usesInterfaceChoice;
            return chosen ? options_.bindAddress() : facingInterface(row.ip, addresses_);
        };
        return sources;
    }
    void refreshAddresses() { addresses_ = interfaceAddresses(); }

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
        stopOnSignals(&listening, [] { QCoreApplication::exit(0); });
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
    QList<QNetworkAddressEntry> addresses_ = interfaceAddresses();
};

