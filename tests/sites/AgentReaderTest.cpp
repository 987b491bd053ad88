// lumivesta as an agent and as a reader against a real Mosquitto: the agent
// scans the simulator inside the lab's host namespace and publishes over TLS
// with a login; readers list, watch and check what it published.

#include "Broker.h"
#include "LabTest.h"
#include "Peers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One login serves the agent, the readers and the tests' own MQTT clients, so these tests show
// nothing about rights that differ between users.
const broker::Account kAgent{"north-a1", "agent-secret"};

// Output and errors are kept apart because the tests parse out as JSON or CSV while err carries
// the messages. An exitCode of -1 stands for a process that did not exit normally.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// SetUp builds the lab, the simulated devices and the broker; a test then starts the agent with
// startAgent(), follows it through its stderr with agentStatus(), and sees what it published
// through separate reader processes. Agent and readers share nothing but the broker, so whatever a
// reader lists has travelled over MQTT.
class AgentReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24"});
        lab->addDevice("sim", "10.77.1.9/24");
        peers::addAddresses(*lab, "sim", "10.77.1.", 10, 10);
        peers::startSimulator(*lab, "sim", {"--protocol", "tavelorn", "--count", "2", "--addresses",
                                            "10.77.1.9,10.77.1.10", "--name", "Desk %d"});
        mqtt.emplace(broker::BrokerOptions{.lab = &*lab, .ns = "host", .address = "10.77.1.1", .accounts = {kAgent}});
        // The newline is not part of the password the broker knows, so a login works only if
        // lumivesta drops it when reading the file.
        passwordFile = secrets.write("password", kAgent.password + "\n");
    }
    // A test may end early with the agent still running, or never start one. Killing and reaping
    // it here ends it before the broker and the lab under it are destroyed.
    void TearDown() override {
        if (agent && agent->state() != QProcess::NotRunning) {
            agent->kill();
            agent->waitForFinished();
        }
    }

    // These are arguments for "ip", which the callers start. "ip netns exec" replaces itself with
    // the program it runs, so the process id that QProcess holds is lumivesta's own and signals
    // sent to it reach lumivesta, not a wrapper.
    QStringList inHost(const QStringList& arguments) const {
        return QStringList{"netns", "exec", QString::fromStdString(lab->ns("host")), LUMIVESTA_PATH} + arguments;
    }
    // The user name is missing here on purpose: url() carries it, and the file supplies just the
    // password. Both helpers ask mqtt at the time of the call, so they follow a broker that a test
    // has replaced.
    QStringList access() const {
        return {"--cafile", QString::fromStdString(mqtt->authorityFile()), "--password-file", QString::fromStdString(passwordFile)};
    }
    QString url() const { return QString::fromStdString(mqtt->url("lumivesta/v1", kAgent.user)); }

    // A second call replaces the QProcess of the first, so the earlier agent must have ended by
    // then. The fatal assertion leaves just this helper, not the test; callers notice a failed
    // start when agentStatus() finds nothing.
    void startAgent(const QStringList& extra = {}) {
        agent.emplace();
        agent->start("ip", inHost(QStringList{"--publish", url(), "--site", "North Hall", "--agent", "a1", "-p", "tavelorn",
                                              "--repeat", "1"} + access() + extra));
        ASSERT_TRUE(agent->waitForStarted());
    }

    // The agent's next status line on stderr with `status`, within `timeout`.
    std::optional<QJsonObject> agentStatus(const QString& status, std::chrono::milliseconds timeout = 20s) {
        // Lines read on the way to a match are used up, so statuses have to be asked for in the
        // order the agent prints them: after waiting for "publishing", an earlier "connected" can
        // no longer be found. All lines stay in agentErrors for failure messages.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // canReadLine() and readLine() work on the current channel, which is stdout unless
        // changed.
        agent->setReadChannel(QProcess::StandardError);
        while (std::chrono::steady_clock::now() < deadline) {
            // Buffered lines are drained before waiting, because waitForReadyRead() waits for new
            // data and would ignore a complete line that is already there.
            while (agent->canReadLine()) {
                const QByteArray line = agent->readLine();
                agentErrors += line;
                // A line that is not JSON parses to an empty object, whose status is an empty
                // string, so it is passed over.
                const QJsonObject object = QJsonDocument::fromJson(line).object();
                if (object["status"].toString() == status) return object;
            }
            // Short waits let the deadline be checked again; the call overruns its timeout by
            // about 200 ms at most.
            agent->waitForReadyRead(200);
        }
        return std::nullopt;
    }

    CliRun runReader(const QStringList& arguments) const {
        QProcess process;
        process.start("ip", inHost(QStringList{"--from", url()} + access() + arguments));
        EXPECT_TRUE(process.waitForFinished(30000));
        // exitCode() means nothing after a crash, so -1 is returned in its place and cannot pass
        // for a real status.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    // The reader's devices (--format json) once `done` holds, or the last list read.
    QJsonArray readDevicesUntil(const std::function<bool(const QJsonArray&)>& done, std::chrono::seconds timeout) const {
        // Every round starts a new reader, so the result is what a user would get at that moment.
        // The deadline is checked between rounds only, and running out of time is not reported:
        // callers must check the returned list themselves.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        QJsonArray devices;
        do {
            const CliRun run = runReader({"--format", "json"});
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            devices = QJsonDocument::fromJson(run.out).object()["devices"].toArray();
            if (done(devices)) break;
            std::this_thread::sleep_for(500ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return devices;
    }

    // Members are destroyed in reverse order: agent first, then the broker, then the lab the
    // broker points into. Keep lab ahead of mqtt.
    std::optional<lab::Lab> lab;
    std::optional<broker::Broker> mqtt;
    broker::TemporaryFolder secrets;
    std::string passwordFile;
    std::optional<QProcess> agent;
    QByteArray agentErrors;
};

bool allStale(const QJsonArray& devices, bool stale, int count = 2) {
    // all_of is true for an empty list, so without the size check a reader that found nothing
    // would count as all stale and as all fresh. A device without a "stale" field counts as fresh.
    if (devices.size() != count) return false;
    return std::all_of(devices.begin(), devices.end(), [stale](const QJsonValue& d) { return d["stale"].toBool() == stale; });
}

// Both devices must stay listed throughout: their retained messages outlive the agent, and its
// death changes just their stale flag. The second agent uses the same site and name, so it takes
// over the same entries.
TEST_F(AgentReaderTest, ReaderListsTheAgentsDevicesStaleAfterItDiesAndFreshWhenItComesBack) {
    startAgent();
    const std::optional<QJsonObject> connected = agentStatus("connected");
    ASSERT_TRUE(connected) << agentErrors.toStdString() << mqtt->log();
    // The agent was given "North Hall"; the name comes back with the space turned into an
    // underscore, and the topics use that form too.
    EXPECT_EQ((*connected)["site"].toString(), "North_Hall");
    EXPECT_EQ((*connected)["agent"].toString(), "a1");
    ASSERT_TRUE(agentStatus("publishing")) << agentErrors.toStdString();

    QJsonArray devices = readDevicesUntil([](const QJsonArray& d) { return allStale(d, false); }, 20s);
    ASSERT_EQ(devices.size(), 2) << QJsonDocument(devices).toJson().toStdString();
    const QJsonObject first = devices[0].toObject();
    EXPECT_EQ(first["ip"].toString(), "10.77.1.10");
    EXPECT_EQ(first["hostName"].toString(), "Desk 2");
    EXPECT_EQ(first["site"].toString(), "North_Hall");
    EXPECT_EQ(first["agent"].toString(), "a1");
    EXPECT_EQ(first["interface"].toString(), "10.77.1.1");
    EXPECT_EQ(first["protocol"].toObject()["index"].toInt(), 1);
    EXPECT_FALSE(first["lastSeen"].toString().isEmpty());

    // Killed: the broker sends its will once the keep-alive (10 s) runs out.
    ::kill(static_cast<pid_t>(agent->processId()), SIGKILL);
    agent->waitForFinished();
    devices = readDevicesUntil([](const QJsonArray& d) { return allStale(d, true); }, 25s);
    EXPECT_TRUE(allStale(devices, true)) << QJsonDocument(devices).toJson().toStdString();

    startAgent();
    ASSERT_TRUE(agentStatus("connected")) << agentErrors.toStdString();
    devices = readDevicesUntil([](const QJsonArray& d) { return allStale(d, false); }, 20s);
    EXPECT_TRUE(allStale(devices, false)) << QJsonDocument(devices).toJson().toStdString();
}

TEST_F(AgentReaderTest, CleanStopSaysStoppedAndTheTableAndCsvShowTheSiteColumns) {
    startAgent();
    ASSERT_TRUE(agentStatus("connected")) << agentErrors.toStdString() << mqtt->log();
    // The result is not checked here; the call is there to wait until both devices are in the
    // broker, as the CSV checks below need them.
    readDevicesUntil([](const QJsonArray& d) { return allStale(d, false); }, 20s);

    const CliRun csv = runReader({"--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // Splitting at '\n' leaves the '\r' of the CSV's CRLF line ends on each line, which is why the
    // expected endings contain it. A header and two devices make at least three pieces.
    const QList<QByteArray> lines = csv.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("Site,Agent,Stale\r")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(",North_Hall,a1,no\r")) << lines[1].toStdString();

    // terminate() sends SIGTERM, which gives the agent the chance to publish its own farewell.
    // SIGKILL, as in the test above, leaves that to the broker's will.
    agent->terminate();
    ASSERT_TRUE(agent->waitForFinished(10000));
    EXPECT_EQ(agent->exitCode(), 0);
    broker::Client viewer(*mqtt, {kAgent.user, kAgent.password});
    // The status is read straight from the broker, without lumivesta's reader, so the payload
    // itself is checked.
    const std::vector<broker::Message> status = viewer.retained({"lumivesta/v1/North_Hall/a1/status"});
    ASSERT_EQ(status.size(), 1u);
    const QJsonObject offline = QJsonDocument::fromJson(QByteArray::fromStdString(status[0].payload)).object();
    EXPECT_EQ(offline["state"].toString(), "offline");
    EXPECT_EQ(offline["reason"].toString(), "stopped");
    const CliRun table = runReader({});
    EXPECT_TRUE(table.out.contains("yes")) << table.out.toStdString();
}

TEST_F(AgentReaderTest, WatchStreamsAgentOnlineThenTheDevicesEvents) {
    QProcess watch;
    watch.start("ip", inHost(QStringList{"--from", url(), "--watch", "--seconds", "12"} + access()));
    ASSERT_TRUE(watch.waitForStarted());
    // The watcher gets a head start so that it sees the agent arrive. This second, the agent's
    // start and its scan all have to fit into the 12 seconds of --seconds.
    std::this_thread::sleep_for(1s);
    startAgent();
    ASSERT_TRUE(watch.waitForFinished(30000));
    QStringList events;
    for (const QByteArray& line : watch.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(object["site"].toString(), "North_Hall") << line.toStdString();
        // An agent event has no device, so its address is empty and the entry ends in a space:
        // "agent-online ".
        events << object["event"].toString() + u' ' + object["device"].toObject()["ip"].toString();
    }
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), "agent-online ");
    // Only the agent's arrival has a fixed place, ahead of its devices. The rest may come in
    // either order and is sorted, as text, before comparing.
    events.removeFirst();
    events.sort();
    EXPECT_EQ(events, (QStringList{"added 10.77.1.10", "added 10.77.1.9"}));
}

// The reader's own list, as an inventory, with the sites it expects: one
// device at the agent's site, one at another; a hostile message beside the
// real ones is counted and changes nothing.
TEST_F(AgentReaderTest, ExpectChecksEverySiteAndHostileMessagesAreCountedNotListed) {
    startAgent();
    ASSERT_TRUE(agentStatus("connected")) << agentErrors.toStdString() << mqtt->log();
    QJsonArray devices = readDevicesUntil([](const QJsonArray& d) { return allStale(d, false); }, 20s);
    ASSERT_EQ(devices.size(), 2);
    broker::Client intruder(*mqtt, {kAgent.user, kAgent.password});
    // This topic has the right shape and the payload is broken; the next one has valid JSON under
    // a topic whose site contains a space. Each is meant for a different counter in the message
    // checked at the end.
    ASSERT_EQ(intruder.publish("lumivesta/v1/North_Hall/a1/device/bogus", "{not json").exitCode, 0);
    ASSERT_EQ(intruder.publish("lumivesta/v1/bad site/a1/status", "{}").exitCode, 0);

    QJsonObject first = devices[0].toObject(), second = devices[1].toObject();
    second["site"] = "South";
    const std::string inventory = secrets.write(
        "inventory.json", QJsonDocument(QJsonObject{{"devices", QJsonArray{first, second}}}).toJson().toStdString());
    const CliRun run = runReader({"--expect", QString::fromStdString(inventory), "--format", "json"});
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
    const QJsonObject check = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(check["summary"].toObject(), (QJsonObject{{"present", 1}, {"missing", 1}, {"new", 1}})) << run.out.toStdString();
    QStringList seen;
    for (const QJsonValue& d : check["devices"].toArray())
        seen << d["status"].toString() + u' ' + d["ip"].toString() + u' ' + d["site"].toString();
    EXPECT_EQ(seen, (QStringList{"present 10.77.1.10 North_Hall", "new 10.77.1.9 North_Hall", "missing 10.77.1.9 South"}));
    EXPECT_TRUE(run.err.contains("ignored 2 messages from the broker (1 not JSON, 1 unknown topic)")) << run.err.toStdString();
}

TEST_F(AgentReaderTest, AClientCertificateIsShownWhereTheBrokerAsksForOne) {
    mqtt.reset();
    // The new broker takes the address of the old one, which therefore has to be gone first.
    mqtt.emplace(broker::BrokerOptions{
        .lab = &*lab, .ns = "host", .address = "10.77.1.1", .clientCertificates = true, .accounts = {kAgent}});
    const broker::CertificateAuthority::Issued issued = mqtt->authority().issueClient("reader", kAgent.user);
    const CliRun with = runReader({"--cert", QString::fromStdString(issued.certificateFile), "--key",
                                   QString::fromStdString(issued.keyFile), "--seconds", "3"});
    EXPECT_EQ(with.exitCode, 0) << with.err.toStdString() << mqtt->log();
    // The login is still given, so the missing certificate is the one thing that can turn this
    // reader away.
    const CliRun without = runReader({"--seconds", "1"});
    EXPECT_EQ(without.exitCode, 4) << without.err.toStdString();
}

TEST_F(AgentReaderTest, ReaderOfABrokerThatIsNotThereEndsWithStatusFour) {
    const CliRun run = runReader({"--seconds", "1.5"});
    EXPECT_EQ(run.exitCode, 0) << "the lab's broker is there: " << run.err.toStdString();
    QProcess process;
    // Port 1 on the namespace's loopback has no listener, so the connection is refused. The run
    // above shows that status 4 comes from the broker's absence and not from the short --seconds.
    process.start("ip", inHost({"--from", "mqtt://127.0.0.1:1/lumivesta/v1", "--seconds", "1"}));
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 4) << process.readAllStandardError().toStdString();
}

// The broker is there, but the libmosquitto the reader opens lacks the
// client's functions: said where an unreachable broker is said, same status.
TEST_F(AgentReaderTest, AReaderWhoseBrokerLibraryIsIncompleteSaysSoAndEndsWithStatusFour) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The loader searches this folder before the system's, and the environment passes through "ip"
    // to lumivesta.
    environment.insert("LD_LIBRARY_PATH", INCOMPLETE_MOSQUITTO_DIR);
    process.setProcessEnvironment(environment);
    process.start("ip", inHost(QStringList{"--from", url(), "--seconds", "1"} + access()));
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(process.exitCode(), 4) << errors.toStdString();
    EXPECT_TRUE(errors.startsWith(QStringLiteral("lumivesta: mqtts://"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral(INCOMPLETE_MOSQUITTO_NAME " lacks mosquitto_"))) << errors.toStdString();
    // A script reading stdout gets nothing at all, not an empty list that looks like a result.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

}  // namespace
