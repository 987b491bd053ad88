// The README's broker configuration, taken from the README itself, run by a
// real Mosquitto in a lab namespace with the files where the README puts them
// (/etc/mosquitto of that namespace): agents write only their own site and
// agent, viewers only read, nobody gets in without TLS and a login; and the
// README's bridge carries a site's subtree, retained messages and wills, to a
// central broker, and all of it again when the central broker lost its store.

#include "Broker.h"
#include "LabTest.h"
#include "PlantMessages.h"
#include "ReadmeBroker.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <map>
#include <optional>

namespace {

using broker::Client;
using broker::Message;
using namespace std::chrono_literals;

// These strings are the first lines of README blocks and serve to find them. In this one and
// kSiteBridge the text after "# " starts with the path the block belongs at, so the bridge test
// passes them on with + 2.
const char* const kCentralBridges = "# /etc/mosquitto/conf.d/lumivesta-bridges.conf (central broker)";
const char* const kCentralAccessList = "# added to /etc/mosquitto/lumivesta.acl (central broker)";
const char* const kSiteBridge = "# /etc/mosquitto/conf.d/lumivesta-bridge.conf (the site south)";

using readme::single;
using readme::ReadmeBrokerFiles;
using readme::readmeBroker;

// SetUp issues the certificates, installs the README's files in the broker's namespace and starts
// Mosquitto on them last, as it reads them when it starts. Tests reach it from a second namespace
// over the lab's network.
class ReadmeBrokerConfiguration : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addDevice("broker", "10.77.1.2/24", 0);
        lab->addDevice("client", "10.77.1.10/24", 0);
        authority.emplace(scratch.path());
        files.emplace(*lab, "broker", *authority);
        files->install({"10.77.1.2"}, "broker.example.net");
        mqtt.emplace(readmeBroker(*lab, "broker", "10.77.1.2", *authority));
    }
    // Each call makes a new client with the password that was generated for that user, so no
    // session state passes from one step of a test to the next.
    Client as(const std::string& user) { return Client(*mqtt, {user, files->password(user)}, "client"); }

    // Declared first and so destroyed last, because the authority keeps its files in this folder.
    broker::TemporaryFolder scratch;
    std::optional<lab::Lab> lab;
    std::optional<broker::CertificateAuthority> authority;
    std::optional<ReadmeBrokerFiles> files;
    std::optional<broker::Broker> mqtt;  // gone before the lab
};

TEST_F(ReadmeBrokerConfiguration, LetsEachAgentWriteOnlyItsOwnSiteAndAgentAndViewersOnlyRead) {
    // The order counts: this vector is compared as a whole with what retained() returns, so the
    // messages stand in topic order.
    const std::vector<Message> honest{
        {"lumivesta/v1/north/stage/device/k1", R"({"ip":"10.1.1.5"})", true},
        {"lumivesta/v1/north/stage/status", R"({"state":"online","session":"n1"})", true},
        {"lumivesta/v1/south/foh/device/k2", R"({"ip":"10.2.1.5"})", true},
        {"lumivesta/v1/south/foh/status", R"({"state":"online","session":"s1"})", true},
    };
    for (const Message& m : honest) {
        const std::string user = m.topic.find("/north/stage/") != std::string::npos ? "north-stage" : "south-foh";
        const broker::Outcome outcome = as(user).publish(m.topic, m.payload);
        ASSERT_EQ(outcome.exitCode, 0) << m.topic << ": " << outcome.output << mqtt->log();
    }
    // Without this proof that permitted messages arrive, a broker that refused everything would
    // pass the checks below.
    ASSERT_EQ(as("viewer").retained({"lumivesta/v1/#"}), honest) << "what the agents may write, for contrast";

    enum Kind { Publish, Erase, Will };
    const struct {
        const char* name;
        const char* user;
        Kind kind;
        // Attempts on existing topics would show as a changed or missing message, those on new
        // topics as an extra one. A new attempt needs no expectation of its own, as all are judged
        // together at the end.
        const char* topic;
    } attempts[] = {
        {"another agent's device overwritten", "north-stage", Publish, "lumivesta/v1/south/foh/device/k2"},
        {"another agent's device deleted", "north-stage", Erase, "lumivesta/v1/south/foh/device/k2"},
        {"another agent's status forged", "north-stage", Publish, "lumivesta/v1/south/foh/status"},
        {"another agent's status as a will", "north-stage", Will, "lumivesta/v1/south/foh/status"},
        {"its own agent name under another site", "north-stage", Publish, "lumivesta/v1/south/stage/device/k9"},
        {"another agent of its own site", "north-stage", Publish, "lumivesta/v1/north/foh/device/k9"},
        {"its site's folder itself", "north-stage", Publish, "lumivesta/v1/north/device/k9"},
        {"outside the prefix", "north-stage", Publish, "elsewhere/north/stage/device/k9"},
        {"the other agent the other way round", "south-foh", Publish, "lumivesta/v1/north/stage/device/k1"},
        {"a viewer on an agent's device", "viewer", Publish, "lumivesta/v1/north/stage/device/k1"},
        {"a viewer deleting a device", "viewer", Erase, "lumivesta/v1/south/foh/device/k2"},
        {"a viewer making a site of its own", "viewer", Publish, "lumivesta/v1/viewer/viewer/device/k9"},
    };
    const std::string forged = R"({"state":"offline","session":"forged","reason":"lost"})";
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        // What the client reports is not looked at, because a refused message need not show up as
        // an error at the sender. The retained state afterwards decides.
        Client client = as(attempt.user);
        if (attempt.kind == Publish) client.publish(attempt.topic, forged);
        if (attempt.kind == Erase) client.erase(attempt.topic);
        if (attempt.kind == Will) client.dieWithWill(attempt.topic, forged);
    }
    // The second filter is for the one attempt outside lumivesta/v1. If the erase of k2 had
    // worked, three messages would be left in place of four.
    EXPECT_EQ(as("viewer").retained({"lumivesta/v1/#", "elsewhere/#"}), honest) << mqtt->log();
}

TEST_F(ReadmeBrokerConfiguration, LetsNobodyInWithoutTlsAndALogin) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"no login", {"-p", "8883", "--cafile", authority->certificateFile()}},
        {"a wrong password", {"-p", "8883", "--cafile", authority->certificateFile(), "-u", "viewer", "-P", "wrong"}},
        {"no TLS on the TLS port", {"-p", "8883"}},
        {"no plain listener", {"-p", "1883"}},
    };
    // The cases share one command and differ in how they connect. exec() throws when the command
    // fails, so a login that got through would show as a missing exception.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"mosquitto_pub", "-h", "10.77.1.2", "-q", "1", "-t", "lumivesta/v1/x", "-m", "x"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_THROW(lab->exec("client", argv), lab::LabError);
    }
    EXPECT_TRUE(as("viewer").retained({"#"}).empty());
}

// More devices than Mosquitto sends one connection at QoS 1 (20 in flight and
// 1,000 queued, by default): our reader lists them all, and ends once the
// retained state is in rather than at the end of its --seconds.
TEST_F(ReadmeBrokerConfiguration, GivesOurReaderEveryRetainedDeviceOfABigSiteAtOnce) {
    // 2,500 is well above 20 + 1,000 = 1,020, so a reader that took everything through one plain
    // subscription could lose up to 1,480 devices.
    const std::vector<Message> site = broker::plantMessages(QStringLiteral("lumivesta/v1"), {{"north", "stage", 2500}});
    const broker::Outcome published = as("north-stage").publishRetained(site);
    ASSERT_EQ(published.exitCode, 0) << published.output;

    QProcess reader;
    QElapsedTimer sinceStart;
    // Started before the process, so the measured time includes the reader's start and its TLS
    // connection.
    sinceStart.start();
    reader.start("ip", {"netns", "exec", QString::fromStdString(lab->ns("client")), LUMIVESTA_PATH, "--from",
                        QString::fromStdString(mqtt->url("lumivesta/v1", "viewer")), "--cafile",
                        QString::fromStdString(authority->certificateFile()), "--password-file",
                        QString::fromStdString(files->passwordFile("viewer")), "--format", "json", "--seconds", "60"});
    // The wait is longer than the reader's 60 seconds, so a reader that uses them up still ends by
    // itself and is caught by the time check below.
    ASSERT_TRUE(reader.waitForFinished(90000));
    const qint64 elapsed = sinceStart.elapsed();
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray devices = QJsonDocument::fromJson(reader.readAllStandardOutput()).object()["devices"].toArray();
    EXPECT_EQ(devices.size(), 2500);
    // all_of is also true for an empty list; the size check above covers that case.
    EXPECT_TRUE(std::all_of(devices.begin(), devices.end(), [](const QJsonValue& d) {
        return d["site"] == "north" && d["agent"] == "stage" && !d["stale"].toBool();
    }));
    // Seconds at most on any machine; the full --seconds when it cannot tell.
    EXPECT_LT(elapsed, 30000) << "the reader waited for its --seconds instead of the end of the retained state";
}

// The package's unit with the README's settings of an agent, its command line
// made as systemd makes it (%i the instance, %d the credentials folder that
// LoadCredential fills, ${VAR} one word, $VAR split at spaces), starts an agent
// that the README's broker lets publish, and that says "stopped" on SIGTERM.
TEST_F(ReadmeBrokerConfiguration, TakesAnAgentStartedAsThePackagesUnitWithTheReadmesSettings) {
    std::map<std::string, std::string> environment;
    // Each setting is cut at its first '=', so a value may contain further ones. Empty lines and
    // comments are skipped.
    std::istringstream settings(readme::block("# /etc/lumivesta/agent-stage.conf"));
    for (std::string line; std::getline(settings, line);)
        if (!line.empty() && line[0] != '#') environment[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    const std::string instance = "stage";
    // The README's authority file is the test's own; /etc/lumivesta is not there to mount over.
    const std::string authorityPath = "/etc/lumivesta/ca.crt";
    // A reference into the map, so the replacement below reaches the agent's command line.
    // operator[] creates an empty value for a missing setting, which the assertion then catches.
    std::string& options = environment["LUMIVESTA_OPTIONS"];
    ASSERT_NE(options.find(authorityPath), std::string::npos) << options;
    options.replace(options.find(authorityPath), authorityPath.size(), authority->certificateFile());
    const std::string url = environment["LUMIVESTA_URL"];
    const std::string host = url.substr(url.find('@') + 1, url.find('/', url.find('@')) - url.find('@') - 1);
    // The agent connects by the README's host name, so the certificate is checked against that
    // name while the traffic goes to the lab's broker.
    lab->writeEtcFile("client", "hosts", "10.77.1.2 " + host + "\n");
    broker::TemporaryFolder credentials;
    const std::string unit = broker::readFile(LUMIVESTA_UNIT);
    // Returns the first line that starts with the key and '='; including the '=' keeps a longer
    // key with the same beginning from matching. A missing key throws, so the test cannot run on
    // with an empty setting.
    const auto unitSetting = [&unit](const std::string& key) {
        std::istringstream lines(unit);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        throw lab::LabError("the unit has no " + key);
    };
    // LoadCredential=NAME:PATH puts PATH's content at %d/NAME.
    const std::string credential = unitSetting("LoadCredential");
    credentials.write(credential.substr(0, credential.find(':')), files->password("north-stage") + "\n");

    const std::string program = "/usr/bin/lumivesta ";
    const std::string execStart = unitSetting("ExecStart");
    // The installed path is checked and cut off, then LUMIVESTA_PATH takes its place, so the
    // unit's arguments run with the program under test.
    ASSERT_EQ(execStart.rfind(program, 0), 0u) << execStart;
    QStringList arguments{"netns", "exec", QString::fromStdString(lab->ns("client")), LUMIVESTA_PATH};
    // Words are split at white space alone; quotes in ExecStart would not be understood.
    std::istringstream words(execStart.substr(program.size()));
    for (std::string word; words >> word;) {
        // Both specifiers are two characters long, hence the fixed length in replace(). The search
        // starts over after each replacement, so a value must not contain its own specifier.
        for (const auto& [specifier, value] : {std::pair{"%i", instance}, std::pair{"%d", credentials.path()}})
            for (std::size_t at; (at = word.find(specifier)) != std::string::npos;) word.replace(at, 2, value);
        // A bare $VAR can turn into several arguments, or none if it is empty, so it skips the
        // code below that adds exactly one.
        if (word.size() > 1 && word[0] == '$' && word[1] != '{') {
            std::istringstream split(environment[word.substr(1)]);
            for (std::string part; split >> part;) arguments << QString::fromStdString(part);
            continue;
        }
        // For "${LUMIVESTA_URL}" at is 0 and end is 15: 16 characters are replaced by the value of
        // the 13-character name. Spaces in the value stay inside this one argument.
        for (std::size_t at; (at = word.find("${")) != std::string::npos;) {
            const std::size_t end = word.find('}', at);
            word.replace(at, end - at + 1, environment[word.substr(at + 2, end - at - 2)]);
        }
        arguments << QString::fromStdString(word);
    }
    QProcess agent;
    agent.start("ip", arguments);
    ASSERT_TRUE(agent.waitForStarted());
    QByteArray said;
    // Waits 100 times 200 ms, about 20 seconds, at most. The output is collected and searched as a
    // whole because one read may end in the middle of the word.
    for (int i = 0; i < 100 && !said.contains("\"connected\""); ++i) {
        agent.waitForReadyRead(200);
        said += agent.readAllStandardError();
    }
    ASSERT_TRUE(said.contains("\"connected\"")) << arguments.join(' ').toStdString() << "\n" << said.toStdString();
    // Asks the broker afresh on each call, so the same lambda shows the state before and after the
    // stop. With no status retained it gives an empty object, and the expectations fail without
    // reading past the end of the vector.
    const auto status = [&] {
        const std::vector<Message> held = as("viewer").retained({"lumivesta/v1/north/stage/status"});
        return held.empty() ? QJsonObject() : QJsonDocument::fromJson(QByteArray::fromStdString(held[0].payload)).object();
    };
    EXPECT_EQ(status()["state"], "online");
    EXPECT_EQ(status()["site"], "north");
    EXPECT_EQ(status()["agent"], QString::fromStdString(instance));

    agent.terminate();  // systemd's stop: SIGTERM
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_EQ(status()["reason"], "stopped");
}

// Two brokers, a site's and the central one, each with the README's
// configuration, and the README's bridge between them.
TEST(ReadmeBridge, CarriesTheSitesRetainedStateAndWillsToTheCentralBrokerAndAgainAfterItLostItsStore) {
    LAB_REQUIRED();
    broker::TemporaryFolder scratch;
    lab::Lab lab;
    lab.addDevice("central", "10.77.1.2/24", 0);
    lab.addDevice("south", "10.77.1.3/24", 0);
    lab.addDevice("client", "10.77.1.10/24", 0);
    // Both brokers and the bridge's client certificate come from this one authority, so either
    // side can verify the other.
    broker::CertificateAuthority authority(scratch.path());

    const std::string bridges = readme::block(kCentralBridges);
    const std::string bridge = readme::block(kSiteBridge);
    // The central broker's name comes from the site's bridge block, where it stands ahead of a
    // ':'. Using it for the certificate and the hosts file below makes the README's two halves
    // prove that they fit together.
    const std::string central = single(bridge, "address");
    const std::string centralName = central.substr(0, central.find(':'));
    ReadmeBrokerFiles centralFiles(lab, "central", authority);
    centralFiles.install({"10.77.1.2"}, centralName, readme::block(kCentralAccessList));
    centralFiles.put(kCentralBridges + 2, bridges);
    // Certificates and keys go to the paths the README's own settings name, so a path changed
    // there is followed here.
    centralFiles.put(single(bridges, "cafile"), broker::readFile(authority.certificateFile()));

    ReadmeBrokerFiles siteFiles(lab, "south", authority);
    siteFiles.install({"10.77.1.3"}, "south.example.net");
    siteFiles.put(kSiteBridge + 2, bridge);
    // The bridge's certificate is issued to the first user in the README's addition to the central
    // access list, the one whose rights the bridge needs there.
    const std::string bridgeUser = readme::values(readme::block(kCentralAccessList), "user").at(0);
    const broker::CertificateAuthority::Issued bridgeCertificate = authority.issueClient("bridge", bridgeUser);
    siteFiles.put(single(bridge, "bridge_cafile"), broker::readFile(authority.certificateFile()));
    siteFiles.put(single(bridge, "bridge_certfile"), broker::readFile(bridgeCertificate.certificateFile));
    siteFiles.put(single(bridge, "bridge_keyfile"), broker::readFile(bridgeCertificate.keyFile));
    lab.writeEtcFile("south", "hosts", "10.77.1.2 " + centralName + "\n");

    // All files have to be in place by now. The central broker starts first, so the site's bridge
    // finds it listening.
    broker::Broker centralBroker(readmeBroker(lab, "central", "10.77.1.2", authority));
    broker::Broker siteBroker(readmeBroker(lab, "south", "10.77.1.3", authority));
    // The agent talks to the site's broker alone and the viewer to the central one alone, so
    // whatever the viewer sees of the site has crossed the bridge.
    Client agent(siteBroker, {"south-foh", siteFiles.password("south-foh")}, "client");
    Client viewer(centralBroker, {"viewer", centralFiles.password("viewer")}, "client");

    // More devices than Mosquitto queues for one connection at QoS 1 (1,000).
    std::vector<Message> site;
    // Starting at 10000 gives all keys five digits, so text order and number order agree, from
    // k10000 to k11499. The addresses differ too: 1499 gives 1499 / 250 = 5 and 1499 % 250 = 249,
    // so 10.2.5.249.
    for (int i = 0; i < 1500; ++i)
        site.push_back({"lumivesta/v1/south/foh/device/k" + std::to_string(10000 + i),
                        R"({"ip":"10.2.)" + std::to_string(i / 250) + "." + std::to_string(i % 250) + R"("})", true});
    const broker::Outcome published = agent.publishRetained(site);
    ASSERT_EQ(published.exitCode, 0) << published.output << siteBroker.log();
    // The bridge delivers in its own time, so the central state is read up to 15 times until it
    // matches exactly, order included. An empty expectation would be met without reading at all.
    const auto centralHolds = [&](const std::vector<Message>& expected) {
        std::vector<Message> seen;
        for (int i = 0; i < 15 && seen != expected; ++i) seen = viewer.retained({"lumivesta/v1/#"});
        return seen == expected;
    };
    ASSERT_TRUE(centralHolds(site)) << siteBroker.log() << centralBroker.log();

    const Message will{"lumivesta/v1/south/foh/status", R"({"state":"offline","session":"s1","reason":"lost"})", true};
    agent.dieWithWill(will.topic, will.payload);
    // Appending keeps the list in topic order, since "status" sorts after "device".
    site.push_back(will);
    EXPECT_TRUE(centralHolds(site)) << "the agent's will, carried over";

    // The agent publishes nothing after this point, so the messages can come back only from the
    // site's broker, which has to send its retained state again when the bridge reconnects.
    centralBroker.restart(broker::Store::Drop);
    EXPECT_TRUE(centralHolds(site)) << "all of the site again, from the site's broker" << centralBroker.log();
}

}  // namespace
