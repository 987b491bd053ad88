// The window's sites against a real Mosquitto of the test's own on this
// machine's loopback, over TLS with a login: retained device messages become
// remote rows, an agent's will greys its rows, a broker that stops is said
// and found again. The window's scanner is the fake one: no probe leaves on
// the machine's interfaces.

#include "GuiSupport.h"
#include "PlantMessages.h"

#include "table/DeviceTable.h"
#include "ui/WindowSites.h"

#include <gtest/gtest.h>

namespace {

class SitesBrokerWindowTest : public testing::Test {
protected:
    void SetUp() override {
        mqtt.emplace(broker::BrokerOptions{
            .accounts = {{"north-foh", "agent-pw"}, {"viewer", "viewer-pw"}},
            .acl = "user north-foh\ntopic readwrite lumivesta/v1/north/foh/#\nuser viewer\ntopic read lumivesta/v1/#\n"});
        agent.emplace(*mqtt, broker::Login{"north-foh", "agent-pw"});
        window.emplace(fakeMachine(log, {QStringLiteral("10.20.0.7")}));
        ui.emplace(*window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*window));
    }
    QString status() {
        window->refreshStatus();
        return ui->statusLabel->toolTip();
    }
    bool waitFor(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

    ScanLog log;
    std::optional<broker::Broker> mqtt;
    std::optional<broker::Client> agent;
    std::optional<MainWindow> window;
    std::optional<Controls> ui;
};

TEST_F(SitesBrokerWindowTest, ListsRetainedDevicesGreysThemWithTheirAgentAndFollowsTheBroker) {
    const std::vector<broker::Message> site = broker::plantMessages(QStringLiteral("lumivesta/v1"), {{"north", "foh", 30}});
    ASSERT_EQ(agent->publishRetained(site).exitCode, 0);

    BrokerAccess access;
    access.url = std::get<BrokerUrl>(parseBrokerUrl(QString::fromStdString(mqtt->url("lumivesta/v1", "viewer"))));
    access.password = "viewer-pw";
    access.caFile = QString::fromStdString(mqtt->authorityFile());
    window->sites().connectTo(access);
    ASSERT_TRUE(waitFor([&] { return window->table().remoteRowCount() == 30; })) << status().toStdString();
    EXPECT_TRUE(status().endsWith("; broker connected, 1 agent online, 0 offline")) << status().toStdString();
    EXPECT_FALSE(ui->deviceList->isColumnHidden(DeviceTable::SiteColumn));
    const QAbstractItemModel* list = ui->deviceList->model();
    EXPECT_EQ(list->index(0, DeviceTable::SiteColumn).data().toString(), "north / foh");
    EXPECT_EQ(list->index(0, DeviceTable::IPColumn).data().toString(), "10.0.0.10");

    // The agent's will, as the broker publishes it for a lost connection.
    const std::string statusTopic = "lumivesta/v1/north/foh/status";
    ASSERT_EQ(agent->publish(statusTopic, offlineStatusPayload("session-0", kReasonLost).toStdString()).exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return list->index(0, 0).data(DeviceTable::StaleRole).toBool(); }));
    EXPECT_TRUE(status().endsWith("; broker connected, 0 agents online, 1 offline")) << status().toStdString();

    // The broker goes away: said in words; the client connects again once it is back.
    mqtt->stop();
    EXPECT_TRUE(waitFor([&] { return status().contains("; broker connection lost"); })) << status().toStdString();
    EXPECT_EQ(window->table().remoteRowCount(), 30) << "listed, stale, while the broker is away";
    mqtt->start();
    EXPECT_TRUE(waitFor([&] { return status().contains("; broker connected"); }, 40000)) << status().toStdString();
    ASSERT_EQ(agent->publish(statusTopic, site[0].payload).exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return status().endsWith("1 agent online, 0 offline"); })) << status().toStdString();
    EXPECT_EQ(window->table().remoteRowCount(), 30);
    EXPECT_TRUE(log.starts.size() == 1) << "the one scan at start, of the fake scanner";
}

}  // namespace
