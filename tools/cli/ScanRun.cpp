/*
 * Gives the scanner's modes their access to the host: stderr and stdout, stop signals, network
 * interfaces and the inventory file. A stop signal travels through a pipe: the handler writes a
 * byte, a socket notifier sees it in the event loop, and the caller's stop function runs there as
 * ordinary code. The pipe is shared by the whole process, so a second call to stopOnSignals()
 * would replace it.
 */
#include "tools/cli/ScanRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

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

// A short fwrite() is not checked here because it sets the stream's error flag, which ferror()
// reads. The flag stays set, so after one failure later calls return false too.
bool writeOutput(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

#ifndef Q_OS_WIN
// SIGINT and SIGTERM end the listening early; the rows found so far are still
// printed. A second signal has its default effect.
namespace {

int signalPipe[2] = {-1, -1};

// Restricted to write(), which a signal handler may call; `stop` itself may use Qt and so can't
// run here.
void onStopSignal(int) {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void stopOnSignals(QObject* owner, const std::function<void()>& stop) {
    if (::pipe(signalPipe) != 0) return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, stop] {
        // The byte is never read, so the notifier would fire over and over if it stayed enabled.
        notifier->setEnabled(false);
        stop();
    });
    // Installed last, so that a signal can't reach the handler while the pipe is still -1.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void stopOnSignals(QObject*, const std::function<void()>&) {}
#endif

QString facingInterface(const QString& ip, const QList<QNetworkAddressEntry>& entries) {
    const QHostAddress peer(ip);
    // The first entry whose network holds the address wins, even if a later one has a longer
    // prefix.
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

std::optional<Inventory> readInventoryFile(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        writeError(QStringLiteral("lumivesta: %1: %2\n").arg(name, file.errorString()));
        return std::nullopt;
    }
    if (file.size() > kMaxInventoryBytes) {
        writeError(QStringLiteral("lumivesta: %1: larger than %2 MiB\n").arg(name).arg(kMaxInventoryBytes >> 20));
        return std::nullopt;
    }
    auto read = readInventory(file.readAll());
    if (const auto* error = std::get_if<InventoryError>(&read)) {
        writeError(QStringLiteral("lumivesta: %1:%2: %3\n").arg(name).arg(error->line).arg(error->message));
        return std::nullopt;
    }
    return std::get<Inventory>(std::move(read));
}
