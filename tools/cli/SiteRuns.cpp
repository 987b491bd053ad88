/*
 * Runs the scanner against an MQTT broker, in one of two directions. runPublish() scans the
 * network from this host and lets a SitePublisher send the table to the broker; runFrom() starts
 * no scan but reads, through a SiteDirectory, what agents have published, and prints it as a list,
 * an inventory check or a stream of events. Both connect their handlers before the publisher or
 * the directory is started, then sit in the event loop until a timer, a signal or a failed write
 * ends it. Messages go to stderr and device output to stdout.
 */
#include "tools/cli/SiteRuns.h"

#include "sites/MosquittoClient.h"
#include "sites/SiteDirectory.h"
#include "sites/SitePublisher.h"
#include "sites/SiteTopics.h"
#include "tools/cli/InventoryReport.h"
#include "tools/cli/ScanRun.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QSysInfo>

#include <optional>

namespace {

// The broker's access from the options, or nothing (the message is written).
std::optional<BrokerAccess> brokerAccess(const SiteOptions& sites) {
    auto password = readBrokerPassword(sites.passwordFile);
    if (const auto* error = std::get_if<QString>(&password)) {
        writeError(QStringLiteral("lumivesta: %1\n").arg(*error));
        return std::nullopt;
    }
    BrokerAccess access{sites.broker, std::get<QByteArray>(password), sites.caFile, sites.certFile, sites.keyFile};
    // A warning, not a refusal: the run goes on. A broker on the loopback address gets none, as
    // its traffic stays on this host.
    if (!access.url.tls && !access.url.isLoopback())
        writeError(QStringLiteral("lumivesta: warning: %1 is not encrypted: the password and every device cross the "
                                  "network in the clear (mqtts:// is)\n")
                       .arg(access.url.text()));
    return access;
}

void writeStatusLine(QJsonObject object) {
    object.insert(QStringLiteral("time"), utcText(QDateTime::currentDateTimeUtc()));
    writeError(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n');
}

std::vector<AgentInterface> agentInterfaces() {
    std::vector<AgentInterface> list;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) || !iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                list.push_back({iface.name(), QStringLiteral("%1/%2").arg(entry.ip().toString()).arg(entry.prefixLength())});
    }
    return list;
}

std::vector<int> protocolsOf(ScanChoice choice) {
    if (!choice.isAll()) return {choice.protocol()};
    return {kProtocolIndexes.begin(), kProtocolIndexes.end()};
}

// Runs the event loop until `done` is emitted or `timeout` passes.
template <class Sender, class Signal>
void waitFor(const Sender* sender, Signal done, std::chrono::milliseconds timeout) {
    // The signal must still be ahead: one emitted before this connect is missed, and the loop then
    // runs until the timeout. Both the connection and the timer hang on the local loop, so neither
    // can act after the return.
    QEventLoop loop;
    QObject::connect(sender, done, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// Returns 2 when the broker's access can't be made up, 1 when the scan doesn't start, and
// otherwise 0, whatever status listen() gave.
int runPublish(const ScanOptions& options) {
    const std::optional<BrokerAccess> access = brokerAccess(options.sites);
    if (!access) return 2;
    AgentIdentity identity;
    identity.site = options.sites.site;
    identity.agent = options.sites.agent.isEmpty() ? reducedName(QSysInfo::machineHostName()) : options.sites.agent;
    if (identity.agent.isEmpty()) identity.agent = QStringLiteral("agent");
    identity.version = QCoreApplication::applicationVersion();
    identity.started = QDateTime::currentDateTimeUtc();
    identity.protocols = protocolsOf(options.protocol);
    identity.interfaces = agentInterfaces;

    // The publisher is given the run's table, and its sources hold a pointer to the run; declared
    // in this order, the publisher is destroyed first.
    ScanRun run(options, options.protocol);
    MosquittoClient client(*access);
    SitePublisher publisher(client, access->url.prefix, identity, run.table(), run.watchSources());

    const QJsonObject where{{QStringLiteral("broker"), access->url.text()},
                            {QStringLiteral("site"), identity.site},
                            {QStringLiteral("agent"), identity.agent}};
    QObject::connect(&publisher, &SitePublisher::connected, [&] {
        QJsonObject line = where;
        line.insert(QStringLiteral("status"), QStringLiteral("connected"));
        line.insert(QStringLiteral("session"), publisher.session());
        writeStatusLine(line);
    });
    QObject::connect(&publisher, &SitePublisher::disconnected, [&](const QString& reason) {
        QJsonObject line = where;
        line.insert(QStringLiteral("status"), QStringLiteral("disconnected"));
        line.insert(QStringLiteral("reason"), reason);
        line.insert(QStringLiteral("retryInSeconds"), static_cast<double>(publisher.retryIn().count()) / 1000);
        writeStatusLine(line);
    });
    // The count, at most once a second while it changes.
    QTimer countLine;
    countLine.setSingleShot(true);
    countLine.setInterval(1000);
    // No real count is -1, so a first count of 0 is written too.
    int countWritten = -1;
    QObject::connect(&countLine, &QTimer::timeout, [&] {
        if (publisher.deviceCount() == countWritten) return;
        countWritten = publisher.deviceCount();
        writeStatusLine({{QStringLiteral("status"), QStringLiteral("publishing")}, {QStringLiteral("devices"), countWritten}});
    });
    QObject::connect(&publisher, &SitePublisher::deviceCountChanged, [&] {
        // Restarting a running timer would put the line off for as long as changes keep coming.
        // Changes at 0, 300 and 900 ms thus give one line at 1000 ms, with the count of that
        // moment.
        if (!countLine.isActive()) countLine.start();
    });

    if (!run.start()) return 1;
    publisher.start();
    run.listen(
        [&] {
            // listen() calls this before each later probe: the new round must look up interfaces
            // in a fresh list, and must be started before answers to that probe arrive.
            run.refreshAddresses();
            publisher.startRound();
        },
        false);
    publisher.stop();
    waitFor(&publisher, &SitePublisher::stopped, SitePublisher::kStopWait + std::chrono::seconds(1));
    return 0;
}

namespace {

QByteArray agentEventLine(const SiteAgent& agent) {
    return QJsonDocument(QJsonObject{{QStringLiteral("event"), agent.online ? QStringLiteral("agent-online")
                                                                            : QStringLiteral("agent-offline")},
                                     {QStringLiteral("time"), utcText(QDateTime::currentDateTimeUtc())},
                                     {QStringLiteral("site"), agent.site},
                                     {QStringLiteral("agent"), agent.agent},
                                     {QStringLiteral("session"), agent.status.session}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

void reportIgnored(const SiteDirectory& directory) {
    if (directory.ignoredTotal() == 0) return;
    QStringList parts;
    // Reads the counts by number, which needs the IgnoredReason values to run from 0 without a
    // gap; reasons with a count of 0 are left out.
    for (int reason = 0; reason < kIgnoredReasonCount; ++reason)
        if (const qint64 count = directory.ignoredCounts()[static_cast<std::size_t>(reason)]; count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(ignoredReasonText(static_cast<IgnoredReason>(reason)));
    writeError(QStringLiteral("lumivesta: ignored %1 messages from the broker (%2)\n")
                   .arg(directory.ignoredTotal())
                   .arg(parts.join(QStringLiteral(", "))));
}

// The functions keep a reference to `devices`, so the vector must outlive the result and stay
// unchanged, and a position must mean the same device here as in the rows being written.
ExtraColumns siteColumns(const std::vector<RemoteDevice>& devices) {
    ExtraColumns extra;
    extra.captions = {QStringLiteral("Site"), QStringLiteral("Agent"), QStringLiteral("Stale")};
    extra.cells = [&devices](std::size_t position) {
        const RemoteDevice& device = devices[position];
        return QStringList{device.site, device.agent, device.stale ? QStringLiteral("yes") : QStringLiteral("no")};
    };
    extra.plainMembers = [&devices](std::size_t position, std::vector<PlainMember>& members) {
        const RemoteDevice& device = devices[position];
        members.push_back({QLatin1String("site"), device.site});
        members.push_back({QLatin1String("agent"), device.agent});
        members.push_back({QLatin1String("stale"), device.stale});
    };
    return extra;
}

}  // namespace

int runFrom(const ScanOptions& options) {
    std::optional<Inventory> inventory;
    if (!options.inventoryFile.isEmpty()) {
        inventory = readInventoryOrSay(options.inventoryFile);
        if (!inventory) return 2;
    }
    const std::optional<BrokerAccess> access = brokerAccess(options.sites);
    if (!access) return 2;
    MosquittoClient client(*access);
    SiteDirectory directory(client, access->url.prefix);

    QString lastError;
    QObject::connect(&directory, &SiteDirectory::brokerStateChanged, [&](SiteDirectory::BrokerState state, const QString& reason) {
        if (state != SiteDirectory::BrokerState::Disconnected || reason == lastError) return;
        lastError = reason;
        writeError(QStringLiteral("lumivesta: %1: %2\n").arg(access->url.text(), reason));
    });

    bool written = true;
    const auto write = [&written](const QByteArray& line) {
        // After one failed write the rest is dropped; `written` lets the end of the run tell this
        // exit from others.
        if (written && !writeOutput(line)) {
            written = false;
            QCoreApplication::exit(1);
        }
    };
    QTimer listening;
    listening.setSingleShot(true);
    QObject::connect(&listening, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    if (options.watch) {
        QHash<QString, bool> online;
        // `online` is copied into the handler, which is mutable so that it can remember each
        // agent's last state. The reports online, online, offline give two lines: the first sight
        // and the change.
        QObject::connect(&directory, &SiteDirectory::agentChanged, [&, online](const SiteAgent& agent) mutable {
            const auto it = online.find(agent.id());
            if (it != online.end() && *it == agent.online) return;
            online.insert(agent.id(), agent.online);
            write(agentEventLine(agent));
        });
        QObject::connect(&directory, &SiteDirectory::eventApplied,
                         [&](const RemoteEvent& event) { write(eventPayload(event) + '\n'); });
        // A device the reader learns of, or loses, without an event (the
        // retained state, an agent that said it before this reader was there).
        const auto said = [&](DeviceEvent kind) {
            return [&, kind](const RemoteDevice& device) {
                // A change made by an event is written by the eventApplied handler, so it is
                // skipped here; otherwise it would come out twice.
                if (!directory.eventBeingApplied()) write(eventPayload({kind, QDateTime::currentDateTimeUtc(), device}) + '\n');
            };
        };
        QObject::connect(&directory, &SiteDirectory::deviceAdded, said(DeviceEvent::Added));
        QObject::connect(&directory, &SiteDirectory::deviceRemoved, said(DeviceEvent::Removed));
        if (!options.untilStopped) listening.start(static_cast<int>(options.seconds * 1000));
    } else {
        // Two ways to end: the retained state is in, or the time is up, whichever comes first.
        QObject::connect(&directory, &SiteDirectory::retainedStateReceived, [] { QCoreApplication::exit(0); });
        listening.start(static_cast<int>(options.seconds * 1000));
    }
    stopOnSignals(&listening, [] { QCoreApplication::exit(0); });
    directory.start();
    const int status = QCoreApplication::exec();
    directory.stop();
    reportIgnored(directory);
    // Tested ahead of the status, which a failed write sets to 1 as well, so that the message is
    // written.
    if (!written) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    if (status != 0) return status;
    if (options.watch) return 0;
    // Both must hold: retained state that came in is used even if the connection has gone since,
    // and a connected broker whose state is not complete in time still gives a list.
    if (!directory.hasRetainedState() && directory.brokerState() != SiteDirectory::BrokerState::Connected) {
        writeError(QStringLiteral("lumivesta: could not reach the broker at %1\n").arg(access->url.text()));
        return kExitBrokerUnreachable;
    }

    const std::vector<RemoteDevice> devices = directory.devices();
    if (inventory) {
        // The devices of the inventory's protocol, or of every protocol.
        const auto protocol = protocolToScan(*inventory, std::nullopt);
        if (const auto* error = std::get_if<InventoryError>(&protocol)) {
            writeError(QStringLiteral("lumivesta: %1:%2: %3\n").arg(options.inventoryFile).arg(error->line).arg(error->message));
            return 2;
        }
        const ScanChoice choice = std::get<ScanChoice>(protocol);
        // Devices of other protocols must stay out, or they would count as new.
        std::vector<ListedDevice> found;
        for (const RemoteDevice& device : devices)
            if (choice.isAll() || device.row.protocol == choice.protocol())
                found.push_back({device.row.protocol, device.row, device.site});
        // Needs protocolToScan() to have run on this inventory, since it gives a protocol to the
        // devices that name none.
        const InventoryCheck check = checkInventory(inventory->devices, found);
        if (!writeOutput(formatInventoryCheck(options.format, choice, QString(), check, true))) {
            writeError(QStringLiteral("lumivesta: could not write the output\n"));
            return 1;
        }
        // Nothing missing and two new devices give 0, but the mismatch code when options.strict is
        // set.
        const bool failed = check.missing > 0 || (options.strict && check.added > 0);
        return failed ? kExitInventoryMismatch : 0;
    }
    std::vector<DeviceRow> rows;
    rows.reserve(devices.size());
    for (const RemoteDevice& device : devices) rows.push_back(device.row);
    const CsvCells cells = options.spreadsheetSafe ? CsvCells::SpreadsheetSafe : CsvCells::Exact;
    // ScanChoice::all() makes formatOutput() add the protocol column, as devices of several
    // protocols may be mixed here.
    if (!writeOutput(formatOutput(options.format, ScanChoice::all(), QString(), rows, cells, siteColumns(devices)))) {
        writeError(QStringLiteral("lumivesta: could not write the output\n"));
        return 1;
    }
    return 0;
}
