// The README's broker configuration, taken from the README itself, run by a
// real Mosquitto in a lab namespace with the files where the README puts them
// (/etc/mosquitto of that namespace): agents write only their own site and
// agent, viewers only read, nobody gets in without TLS and a login; and the
// README's bridge carries a site's subtree, retained messages and wills, to a
// central broker.

#include "Broker.h"
#include "LabTest.h"
#include "ReadmeBlocks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <optional>

namespace {

using broker::Client;
using broker::Message;
using namespace std::chrono_literals;

const char* const kConfiguration = "# /etc/mosquitto/conf.d/lumivesta.conf";
const char* const kAccessList = "# /etc/mosquitto/lumivesta.acl";
const char* const kCentralBridges = "# /etc/mosquitto/conf.d/lumivesta-bridges.conf (central broker)";
const char* const kCentralAccessList = "# added to /etc/mosquitto/lumivesta.acl (central broker)";
const char* const kSiteBridge = "# /etc/mosquitto/conf.d/lumivesta-bridge.conf (the site south)";

// "/etc/mosquitto/x" -> "mosquitto/x", as Lab::writeEtcFile takes it.
std::string underEtc(const std::string& path) {
    if (path.rfind("/etc/", 0) != 0) throw lab::LabError("not under /etc: " + path);
    return path.substr(5);
}

std::string single(const std::string& block, const std::string& keyword) {
    const std::vector<std::string> found = readme::values(block, keyword);
    if (found.size() != 1) throw lab::LabError("expected one " + keyword + " line in:\n" + block);
    return found.front();
}

// A broker namespace with the README's files: its configuration and access
// list as they are, a password for every user the list names, and the
// certificate and key it names, issued by the test's authority for `address`
// and `dnsName`.
class ReadmeBrokerFiles {
public:
    ReadmeBrokerFiles(lab::Lab& lab, std::string ns, broker::CertificateAuthority& authority)
        : lab_(lab), ns_(std::move(ns)), authority_(authority) {}

    void install(const std::string& address, const std::string& dnsName, const std::string& accessListAddition = {}) {
        const std::string configuration = readme::block(kConfiguration);
        const std::string accessList = readme::block(kAccessList) + accessListAddition;
        put(kConfiguration + 2, configuration);
        put(single(configuration, "acl_file"), accessList);
        const broker::CertificateAuthority::Issued server = authority_.issueServer(ns_, {address}, {dnsName});
        put(single(configuration, "certfile"), broker::readFile(server.certificateFile));
        put(single(configuration, "keyfile"), broker::readFile(server.keyFile));
        const std::string passwordFile = scratch_.write("passwords", "");
        for (const std::string& user : readme::values(accessList, "user")) {
            passwords_[user] = "pw-" + user + "-" + std::to_string(::getpid());
            lab::run({"mosquitto_passwd", "-b", passwordFile, user, passwords_[user]});
        }
        put(single(configuration, "password_file"), broker::readFile(passwordFile));
    }
    // Writes `content` at `path` ("/etc/..." or the README's "# /etc/... (...)" line).
    void put(const std::string& path, const std::string& content) {
        lab_.writeEtcFile(ns_, underEtc(path.substr(0, path.find(' '))), content);
    }
    const std::string& password(const std::string& user) const { return passwords_.at(user); }

private:
    lab::Lab& lab_;
    std::string ns_;
    broker::CertificateAuthority& authority_;
    broker::TemporaryFolder scratch_;
    std::map<std::string, std::string> passwords_;
};

broker::BrokerOptions readmeBroker(lab::Lab& lab, const std::string& ns, const std::string& address,
                                   broker::CertificateAuthority& authority) {
    // The harness's own lines (user root, its store and log) and then exactly
    // what Debian's mosquitto.conf includes: the folder conf.d.
    return {.lab = &lab, .ns = ns, .address = address, .authority = &authority,
            .configuration = "include_dir /etc/mosquitto/conf.d"};
}

class ReadmeBrokerConfiguration : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addDevice("broker", "10.77.1.2/24", 0);
        lab->addDevice("client", "10.77.1.10/24", 0);
        authority.emplace(scratch.path());
        files.emplace(*lab, "broker", *authority);
        files->install("10.77.1.2", "broker.example.net");
        mqtt.emplace(readmeBroker(*lab, "broker", "10.77.1.2", *authority));
    }
    Client as(const std::string& user) { return Client(*mqtt, {user, files->password(user)}, "client"); }

    broker::TemporaryFolder scratch;
    std::optional<lab::Lab> lab;
    std::optional<broker::CertificateAuthority> authority;
    std::optional<ReadmeBrokerFiles> files;
    std::optional<broker::Broker> mqtt;  // gone before the lab
};

TEST_F(ReadmeBrokerConfiguration, LetsEachAgentWriteOnlyItsOwnSiteAndAgentAndViewersOnlyRead) {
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
    ASSERT_EQ(as("viewer").retained({"lumivesta/v1/#"}), honest) << "what the agents may write, for contrast";

    enum Kind { Publish, Erase, Will };
    const struct {
        const char* name;
        const char* user;
        Kind kind;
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
        Client client = as(attempt.user);
        if (attempt.kind == Publish) client.publish(attempt.topic, forged);
        if (attempt.kind == Erase) client.erase(attempt.topic);
        if (attempt.kind == Will) client.dieWithWill(attempt.topic, forged);
    }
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{"mosquitto_pub", "-h", "10.77.1.2", "-q", "1", "-t", "lumivesta/v1/x", "-m", "x"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_THROW(lab->exec("client", argv), lab::LabError);
    }
    EXPECT_TRUE(as("viewer").retained({"#"}).empty());
}

// Two brokers, a site's and the central one, each with the README's
// configuration, and the README's bridge between them.
TEST(ReadmeBridge, CarriesTheSitesRetainedStateAndWillsToTheCentralBroker) {
    LAB_REQUIRED();
    broker::TemporaryFolder scratch;
    lab::Lab lab;
    lab.addDevice("central", "10.77.1.2/24", 0);
    lab.addDevice("south", "10.77.1.3/24", 0);
    lab.addDevice("client", "10.77.1.10/24", 0);
    broker::CertificateAuthority authority(scratch.path());

    const std::string bridges = readme::block(kCentralBridges);
    const std::string bridge = readme::block(kSiteBridge);
    const std::string central = single(bridge, "address");
    const std::string centralName = central.substr(0, central.find(':'));
    ReadmeBrokerFiles centralFiles(lab, "central", authority);
    centralFiles.install("10.77.1.2", centralName, readme::block(kCentralAccessList));
    centralFiles.put(kCentralBridges + 2, bridges);
    centralFiles.put(single(bridges, "cafile"), broker::readFile(authority.certificateFile()));

    ReadmeBrokerFiles siteFiles(lab, "south", authority);
    siteFiles.install("10.77.1.3", "south.example.net");
    siteFiles.put(kSiteBridge + 2, bridge);
    const std::string bridgeUser = readme::values(readme::block(kCentralAccessList), "user").at(0);
    const broker::CertificateAuthority::Issued bridgeCertificate = authority.issueClient("bridge", bridgeUser);
    siteFiles.put(single(bridge, "bridge_cafile"), broker::readFile(authority.certificateFile()));
    siteFiles.put(single(bridge, "bridge_certfile"), broker::readFile(bridgeCertificate.certificateFile));
    siteFiles.put(single(bridge, "bridge_keyfile"), broker::readFile(bridgeCertificate.keyFile));
    lab.writeEtcFile("south", "hosts", "10.77.1.2 " + centralName + "\n");

    broker::Broker centralBroker(readmeBroker(lab, "central", "10.77.1.2", authority));
    broker::Broker siteBroker(readmeBroker(lab, "south", "10.77.1.3", authority));
    Client agent(siteBroker, {"south-foh", siteFiles.password("south-foh")}, "client");
    Client viewer(centralBroker, {"viewer", centralFiles.password("viewer")}, "client");

    const Message device{"lumivesta/v1/south/foh/device/k2", R"({"ip":"10.2.1.5"})", true};
    ASSERT_EQ(agent.publish(device.topic, device.payload).exitCode, 0) << siteBroker.log();
    std::vector<Message> seen;
    for (int i = 0; i < 10 && seen != std::vector<Message>{device}; ++i) seen = viewer.retained({"lumivesta/v1/#"});
    ASSERT_EQ(seen, std::vector<Message>{device}) << siteBroker.log() << centralBroker.log();

    const Message will{"lumivesta/v1/south/foh/status", R"({"state":"offline","session":"s1","reason":"lost"})", true};
    agent.dieWithWill(will.topic, will.payload);
    for (int i = 0; i < 10 && seen.size() != 2; ++i) seen = viewer.retained({"lumivesta/v1/#"});
    EXPECT_EQ(seen, (std::vector<Message>{device, will})) << siteBroker.log() << centralBroker.log();
}

}  // namespace
