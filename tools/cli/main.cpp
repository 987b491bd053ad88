// lumivesta: the window's scan from a shell. One scan of one protocol, a fixed
// time of listening, then the device table on stdout.

#include "scan/DeviceTable.h"
#include "scan/LocalAddresses.h"
#include "scan/ProtocolTable.h"
#include "scan/ScanEngine.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/OutputFormat.h"

#include <QCoreApplication>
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

private:
    bool shown_;
    QString last_;
};

int runScan(const ScanOptions& options) {
    DeviceTable table;
    ScanEngine engine(table);
    try {
        engine.startScan(options.protocolIndex, options.bindAddress());
    } catch (const ScanError& error) {
        writeError(QStringLiteral("lumivesta: %1\n").arg(error.message()));
        return 1;
    }

    StatusLine status(isTerminal(stderr));
    const QString label = protocolLabel(options.protocolIndex);
    status.line(listeningLine(label,
                              {engine.udpEndpointOpen(), engine.udpEndpointPort(), options.bindAddress(),
                               engine.multicastReceiverOpen(), engine.multicastGroup(), engine.multicastPort()},
                              options.seconds));
    const auto progress = [&] {
        const ReceiveStats stats = engine.receiveStats();
        return progressLine(stats.datagramsHandled, table.RowCount(), stats.kernelDrops);
    };

    QTimer ticker;
    ticker.setInterval(100);
    QObject::connect(&ticker, &QTimer::timeout, [&] { status.show(progress()); });
    ticker.start();
    status.show(progress());

    QTimer listening;
    listening.setSingleShot(true);
    QObject::connect(&listening, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    listening.start(static_cast<int>(std::llround(options.seconds * 1000)));
#ifndef Q_OS_WIN
    stopOnSignals(&listening, [] { QCoreApplication::exit(0); });
#endif
    QCoreApplication::exec();
    ticker.stop();
    engine.stop();
    status.finish(progress());

    std::vector<DeviceRow> rows;
    rows.reserve(static_cast<std::size_t>(table.RowCount()));
    for (int position = 0; position < table.RowCount(); ++position) rows.push_back(table.RowAt(position));
    const CsvCells cells = options.spreadsheetSafe ? CsvCells::SpreadsheetSafe : CsvCells::Exact;
    if (!writeOutput(formatOutput(options.format, options.protocolIndex, label, options.interfaceAddress, rows, cells))) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    return 0;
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
    return runScan(commandLine.options);
}
