// The broker harness itself (Broker.h): a Mosquitto of the test's own over TLS
// with its own certificate authority, logins, its store across restarts, client
// certificates, and a broker in a lab namespace reached over the lab's LAN.

#include "Broker.h"
#include "LabTest.h"

#include <gtest/gtest.h>

namespace {

using broker::Broker;
using broker::Client;
using broker::Message;

// Runs a real broker per test and judges it from the outside: a Client logs in, publishes, and the
// exit code and the list of retained messages show what the broker accepted and kept. This account
// is the one login the brokers are given, so a login that differs from it in any part must fail.
const broker::Account kAgent{"agent", "agent-secret"};

TEST(BrokerHarness, KeepsRetainedMessagesAcrossARestartWithItsStoreAndLosesThemWithout) {
    Broker mqtt({.accounts = {kAgent}});
    Client agent(mqtt, {kAgent.user, kAgent.password});
    ASSERT_EQ(agent.publish("lumivesta/v1/a/b/status", "{\"state\":\"online\"}").exitCode, 0) << mqtt.log();
    // The last member says the message came back as a retained one. The comparison is exact, so a
    // leftover topic fails it as well as a missing one.
    const std::vector<Message> expected{{"lumivesta/v1/a/b/status", "{\"state\":\"online\"}", true}};
    EXPECT_EQ(agent.retained({"lumivesta/v1/#"}), expected);

    mqtt.restart(broker::Store::Keep);
    EXPECT_EQ(agent.retained({"lumivesta/v1/#"}), expected) << mqtt.log();

    ASSERT_EQ(agent.erase("lumivesta/v1/a/b/status").exitCode, 0);
    // The payload holds a space, so the comparison below also shows that it comes back whole.
    ASSERT_EQ(agent.publish("lumivesta/v1/a/b/device/k", "x y").exitCode, 0);
    EXPECT_EQ(agent.retained({"lumivesta/v1/#"}), (std::vector<Message>{{"lumivesta/v1/a/b/device/k", "x y", true}}));

    // The store still holds device/k at this point, so an empty list can only come from dropping
    // it.
    mqtt.restart(broker::Store::Drop);
    EXPECT_TRUE(agent.retained({"lumivesta/v1/#"}).empty()) << mqtt.log();
}

// Each login the broker must refuse: nothing it publishes is kept.
TEST(BrokerHarness, RefusesBadLoginsAndABrokerCertificateOfAnotherAuthority) {
    Broker mqtt({.accounts = {kAgent}});
    broker::TemporaryFolder elsewhere;
    broker::CertificateAuthority otherAuthority(elsewhere.path(), "Another authority");
    // The first two cases change one part of the good login, the third gives none, and the last
    // keeps user and password but trusts the wrong authority.
    const struct {
        const char* name;
        broker::Login login;
    } cases[] = {
        {"wrong password", {kAgent.user, "not-the-password"}},
        {"unknown user", {"nobody", kAgent.password}},
        {"anonymous", {}},
        {"broker certificate of another authority", {kAgent.user, kAgent.password, {}, {}, otherAuthority.certificateFile()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        broker::Outcome outcome = Client(mqtt, c.login).publish("lumivesta/v1/refused", "x");
        EXPECT_NE(outcome.exitCode, 0) << outcome.output;
    }
    Client agent(mqtt, {kAgent.user, kAgent.password});
    // Must run before the good publish below, whose topic the same filter matches.
    EXPECT_TRUE(agent.retained({"lumivesta/v1/#"}).empty());
    EXPECT_EQ(agent.publish("lumivesta/v1/accepted", "x").exitCode, 0) << "the good login, for contrast";
}

TEST(BrokerHarness, AsksForAClientCertificateOfItsAuthorityWhenTold) {
    Broker mqtt({.clientCertificates = true, .accounts = {kAgent}});
    const broker::CertificateAuthority::Issued issued = mqtt.authority().issueClient("agent-client", kAgent.user);
    broker::Outcome withCertificate =
        Client(mqtt, {kAgent.user, kAgent.password, issued.certificateFile, issued.keyFile}).publish("t/with", "x");
    EXPECT_EQ(withCertificate.exitCode, 0) << withCertificate.output << mqtt.log();
    // The password is right here, so the missing certificate is the one difference from the
    // accepted login.
    EXPECT_NE(Client(mqtt, {kAgent.user, kAgent.password}).publish("t/without", "x").exitCode, 0);
}

TEST(BrokerHarness, RunsInALabNamespaceAndServesAnotherOverTheLan) {
    LAB_REQUIRED();
    lab::Lab lab;
    lab.addHost({"10.77.1.1/24"}, false);
    lab.addDevice("reader", "10.77.1.10/24", 0);
    // The broker holds a pointer to the lab, so the lab is declared first and outlives it.
    Broker mqtt({.lab = &lab, .ns = "host", .address = "10.77.1.1", .accounts = {kAgent}});
    EXPECT_EQ(mqtt.port(), 8883);
    EXPECT_EQ(mqtt.url("lumivesta/v1", "agent"), "mqtts://agent@10.77.1.1:8883/lumivesta/v1");
    Client agent(mqtt, {kAgent.user, kAgent.password}, "reader");
    ASSERT_EQ(agent.publish("lumivesta/v1/s/a/status", "on").exitCode, 0) << mqtt.log();
    EXPECT_EQ(agent.retained({"lumivesta/v1/+/+/status"}),
              (std::vector<Message>{{"lumivesta/v1/s/a/status", "on", true}}));
}

}  // namespace
