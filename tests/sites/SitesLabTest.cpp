// Two sites in a lab, one broker: an agent on each of two LANs scans the
// simulator there and publishes over TLS to the README's broker configuration
// (its access list included), and readers on a third LAN list every site.
// One scenario shares the lab and the broker, step after step: both sites
// listed; hostile messages beside the real ones change nothing; an agent
// claiming another site is refused by the broker; one agent killed goes stale
// within 20 s while the other site stays fresh, and is fresh again when back;
// an agent whose cable is pulled goes stale within 20 s by its keep-alive;
// the broker restarted without its store has every device again within 30 s;
// a reader that connects late gets the whole state.
//
//   host (broker)   eth0 10.77.1.1 | eth1 10.77.2.1 | eth2 10.77.3.1
//   LAN 0: north    agent 10.77.1.2, simulator 10.77.1.9-10 (Tavelorn)
//   LAN 1: south    agent 10.77.2.2, simulator 10.77.2.9-10 (Art-Net)
//   LAN 2: reader   10.77.3.2

#include "LabTest.h"
#include "Peers.h"
#include "ReadmeBroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Listed {
    std::string site, agent, ip, hostName;
    bool stale = false;
    auto operator<=>(const Listed&) const = default;
};

void PrintTo(const Listed& d, std::ostream* out) {
    *out << d.site << '/' << d.agent << ' ' << d.ip << " \"" << d.hostName << '"' << (d.stale ? " stale" : " fresh");
}

struct ReaderRun {
    int exitCode = -1;
    std::vector<Listed> devices;
    std::string err;
};

struct Agent {
    std::string ns, site, agent, user, url, protocol;
};

class SitesLab : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24", "10.77.2.1/24", "10.77.3.1/24"}, false);
        lab->addDevice("north", "10.77.1.2/24", 0);
        lab->addDevice("north-devices", "10.77.1.9/24", 0);
        lab->addDevice("south", "10.77.2.2/24", 1);
        lab->addDevice("south-devices", "10.77.2.9/24", 1);
        lab->addDevice("reader", "10.77.3.2/24", 2);
        peers::addAddresses(*lab, "north-devices", "10.77.1.", 10, 10);
        peers::addAddresses(*lab, "south-devices", "10.77.2.", 10, 10);
        peers::startSimulator(*lab, "north-devices", {"--protocol", "tavelorn", "--count", "2", "--addresses",
                                                      "10.77.1.9,10.77.1.10", "--name", "Desk %d"});
        peers::startSimulator(*lab, "south-devices", {"--protocol", "artnet", "--count", "2", "--addresses",
                                                      "10.77.2.9,10.77.2.10", "--name", "Node %d"});
        authority.emplace(scratch.path());
        files.emplace(*lab, "host", *authority);
        files->install({"10.77.1.1", "10.77.2.1", "10.77.3.1"}, "broker.example.net");
        mqtt.emplace(readme::readmeBroker(*lab, "host", "10.77.1.1", *authority));
    }
    void TearDown() override {
        for (auto& [name, process] : agents) {
            process->kill();
            process->waitForFinished();
        }
    }

    static QString url(const std::string& user, const std::string& address) {
        return QString::fromStdString("mqtts://" + user + "@" + address + ":8883/lumivesta/v1");
    }
    QStringList access(const std::string& user) const {
        return {"--cafile", QString::fromStdString(authority->certificateFile()), "--password-file",
                QString::fromStdString(files->passwordFile(user))};
    }
    QStringList inNamespace(const std::string& ns, const QStringList& arguments) const {
        return QStringList{"netns", "exec", QString::fromStdString(lab->ns(ns)), LUMIVESTA_PATH} + arguments;
    }

    void startAgent(const Agent& a, const std::string& name) {
        auto process = std::make_unique<QProcess>();
        process->start("ip", inNamespace(a.ns, QStringList{"--publish", QString::fromStdString(a.url), "--site",
                                                           QString::fromStdString(a.site), "--agent",
                                                           QString::fromStdString(a.agent), "-p",
                                                           QString::fromStdString(a.protocol), "--repeat", "1"} +
                                                   access(a.user)));
        ASSERT_TRUE(process->waitForStarted());
        agents[name] = std::move(process);
    }
    // What the agents said on stderr so far, for failure messages.
    std::string agentsSaid() const {
        std::string said;
        for (const auto& [name, process] : agents) {
            process->waitForReadyRead(200);  // a process's output is read in its waits only
            said += name + ": " + process->readAllStandardError().toStdString() + "\n";
        }
        return said;
    }
    void killAgent(const std::string& name) {
        QProcess& process = *agents.at(name);
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished();
        agents.erase(name);
    }

    ReaderRun read() const {
        QProcess process;
        process.start("ip", inNamespace("reader", QStringList{"--from", url("viewer", "10.77.3.1"), "--format", "json"} +
                                                      access("viewer")));
        ReaderRun run;
        if (!process.waitForFinished(30000)) return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = process.readAllStandardError().toStdString();
        for (const QJsonValue& d : QJsonDocument::fromJson(process.readAllStandardOutput()).object()["devices"].toArray())
            run.devices.push_back({d["site"].toString().toStdString(), d["agent"].toString().toStdString(),
                                   d["ip"].toString().toStdString(), d["hostName"].toString().toStdString(),
                                   d["stale"].toBool()});
        std::sort(run.devices.begin(), run.devices.end());
        return run;
    }
    // Reads again until `done` holds or `timeout` passes; the last run.
    ReaderRun readUntil(const std::function<bool(const std::vector<Listed>&)>& done, std::chrono::seconds timeout) const {
        const auto deadline = Clock::now() + timeout;
        ReaderRun run;
        do {
            run = read();
            if (done(run.devices)) break;
            std::this_thread::sleep_for(300ms);
        } while (Clock::now() < deadline);
        return run;
    }

    broker::TemporaryFolder scratch;
    std::optional<lab::Lab> lab;
    std::optional<broker::CertificateAuthority> authority;
    std::optional<readme::ReadmeBrokerFiles> files;
    std::optional<broker::Broker> mqtt;
    std::map<std::string, std::unique_ptr<QProcess>> agents;
};

// The devices listed, with `staleSite`'s stale and the others fresh.
std::vector<Listed> withStale(std::vector<Listed> devices, const std::string& staleSite = {}) {
    for (Listed& d : devices) d.stale = d.site == staleSite;
    return devices;
}

int ignoredCount(const std::string& err) {
    static const QRegularExpression said(QStringLiteral("ignored (\\d+) messages"));
    const QRegularExpressionMatch match = said.match(QString::fromStdString(err));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

TEST_F(SitesLab, TwoSitesThroughHostileMessagesAKilledAgentAPulledCableAndABrokerThatLostItsStore) {
    const Agent north{"north", "north", "stage", "north-stage", url("north-stage", "10.77.1.1").toStdString(), "tavelorn"};
    const Agent south{"south", "south", "foh", "south-foh", url("south-foh", "10.77.2.1").toStdString(), "6"};
    startAgent(north, "north");
    startAgent(south, "south");

    // Both sites listed, each with its two devices, fresh.
    const auto bothSites = [](const std::vector<Listed>& d) {
        return d.size() == 4 && std::count_if(d.begin(), d.end(), [](const Listed& x) {
                                    return x.site == "north" && x.agent == "stage" && !x.stale &&
                                           (x.ip == "10.77.1.9" || x.ip == "10.77.1.10");
                                }) == 2 &&
               std::count_if(d.begin(), d.end(), [](const Listed& x) {
                   return x.site == "south" && x.agent == "foh" && !x.stale && (x.ip == "10.77.2.9" || x.ip == "10.77.2.10");
               }) == 2;
    };
    ReaderRun run = readUntil(bothSites, 30s);
    ASSERT_TRUE(bothSites(run.devices)) << testing::PrintToString(run.devices) << run.err << agentsSaid();
    const std::vector<Listed> fresh = run.devices;
    const auto listed = [](const std::vector<Listed>& expected) {
        return [expected](const std::vector<Listed>& d) { return d == expected; };
    };

    {
        SCOPED_TRACE("hostile messages beside the real ones, in the only subtree the north agent's login may write");
        broker::Client intruder(*mqtt, {"north-stage", files->password("north-stage")}, "north");
        const std::vector<broker::Message> real = intruder.retained({"lumivesta/v1/north/stage/device/+"});
        ASSERT_EQ(real.size(), 2u);
        std::string otherSite = real[0].payload;
        const std::string ownSite = "\"site\":\"north\"";
        ASSERT_NE(otherSite.find(ownSite), std::string::npos) << otherSite;
        otherSite.replace(otherSite.find(ownSite), ownSite.size(), "\"site\":\"south\"");
        const std::string prefix = "lumivesta/v1/north/stage/";
        const std::vector<broker::Message> hostile{
            {prefix + "device/h1", "{\"ip\": \"10.77.1.66\"", true},                              // not JSON
            {prefix + "device/h2", "{\"ip\":\"10.77.1.67\",\"hostName\":\"" + std::string(70 * 1024, 'x') + "\"}", true},
            {prefix + "device/h3", R"({"ip":5,"hostName":["x"],"protocol":"Tavelorn"})", true},  // wrong types
            {prefix + "device/h4", otherSite, true},                                             // claims another site
            {prefix + "device/bad.key!", real[1].payload, true},                                 // a key that does not parse
            {prefix + "events", "[1,2,3]", true},
        };
        const broker::Outcome published = intruder.publishRetained(hostile);
        ASSERT_EQ(published.exitCode, 0) << published.output;
        run = read();
        EXPECT_EQ(run.devices, fresh);
        EXPECT_EQ(ignoredCount(run.err), static_cast<int>(hostile.size())) << run.err;
    }
    {
        SCOPED_TRACE("our agent with the north login claiming the south site: the broker drops all it sends");
        startAgent({"north", "south", "foh", "north-stage", north.url, "tavelorn"}, "impostor");
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(read().devices, fresh);
        killAgent("impostor");
        EXPECT_EQ(read().devices, fresh) << "the impostor's will changes nothing either";
    }

    const auto killed = Clock::now();
    killAgent("north");
    run = readUntil(listed(withStale(fresh, "north")), 20s);
    EXPECT_EQ(run.devices, withStale(fresh, "north")) << "the killed agent's devices stale within 20 s, the other site's fresh";
    std::printf("north stale %.1f s after SIGKILL\n", std::chrono::duration<double>(Clock::now() - killed).count());

    startAgent(north, "north");
    run = readUntil(listed(fresh), 20s);
    EXPECT_EQ(run.devices, fresh) << "fresh again when the agent is back";

    {
        SCOPED_TRACE("the south agent's cable pulled: no word from it any more, no connection closed");
        const auto pulled = Clock::now();
        lab->setCable("south", "eth0", false);
        run = readUntil(listed(withStale(fresh, "south")), 20s);
        EXPECT_EQ(run.devices, withStale(fresh, "south")) << "its will within 20 s (keep-alive 10 s)";
        std::printf("south stale %.1f s after its cable was pulled\n",
                    std::chrono::duration<double>(Clock::now() - pulled).count());
        lab->setCable("south", "eth0", true);
        run = readUntil(listed(fresh), 40s);
        EXPECT_EQ(run.devices, fresh) << "fresh again once it is back on the LAN" << agentsSaid();
    }

    const auto restarted = Clock::now();
    mqtt->restart(broker::Store::Drop);
    run = readUntil(listed(fresh), 30s);
    EXPECT_EQ(run.devices, fresh) << "every device again within 30 s of the broker's restart without its store"
                                  << mqtt->log();
    std::printf("all listed again %.1f s after the broker's restart\n",
                std::chrono::duration<double>(Clock::now() - restarted).count());

    std::this_thread::sleep_for(2s);
    run = read();
    EXPECT_EQ(run.devices, fresh) << "a reader that connects late, once, gets the whole state";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ignoredCount(run.err), 0) << "the hostile messages went with the store: " << run.err;
}

}  // namespace
