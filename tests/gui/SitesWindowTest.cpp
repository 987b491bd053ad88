// The window's sites on a broker in memory: remote rows join the list with
// their site, grey while stale with when their agent was last heard; the
// status line tells the broker and the agents; the list's filter, sort,
// export and row actions take remote rows as local ones; "Sites..." never
// writes a password to the settings; the window's --from arguments.

#include "GuiSupport.h"

#include "sites/MosquittoClient.h"
#include "sites/MosquittoLibrary.h"
#include "sites/SitePayloads.h"
#include "sites/SiteTopics.h"
#include "table/DeviceTable.h"
#include "tests/support/FakeBroker.h"
#include "tests/support/SiteFixtures.h"
#include "ui/DeviceListProxy.h"
#include "ui/PacedBrokerClient.h"
#include "ui/RemoteRows.h"
#include "ui/SitesDialog.h"
#include "ui/WindowSites.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThread>

namespace {

const QString kPrefix = QStringLiteral("lumivesta/v1");

// A device as an agent would report it. The MAC address, protocol 0 and the time last heard are
// the same for each one built here, so tests tell devices apart by site, agent, address and host
// name alone.
RemoteDevice remoteDevice(const QString& site, const QString& agent, const QString& ip, const QString& hostName) {
    RemoteDevice d;
    d.site = site;
    d.agent = agent;
    d.row = {.ip = ip, .hostName = hostName, .macAddress = QStringLiteral("02-00-00-00-00-05"),
             .extraInfo = QStringLiteral("Firm: 1"), .protocol = 0, .lastSeenMSecs = 1798797600000,
             .interfaceAddress = QStringLiteral("10.1.0.1")};
    // Taken from the row, so the row has to be filled first. The key becomes the last part of the
    // device's topic; the same four arguments give the same key again, which is how a test can
    // later remove a device it published.
    d.key = deviceKey(0, d.row);
    // The same session text that publishAgent puts in the agent's status, and that the stale row
    // test puts in its will: "S-mon" for agent "mon".
    d.session = QStringLiteral("S-") + agent;
    d.seq = 1;
    return d;
}

}  // namespace

// QtTest runs every case on one object of this class, so members outlive a case: init resets the
// shared state and builds a new window, and cleanup takes the window down. The window reaches its
// surroundings through the factories init installs, which read these members when called; a test
// steers the window by changing a member before the action that needs it.
class SitesWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void remoteRowsJoinTheListWithTheirSite();
    void filterSortAndRowActionsTakeRemoteRows();
    void aStaleRowIsGreyWithWhenItsAgentWasLastHeard();
    void aLostBrokerIsSaidAndTriedAgain();
    void aBrokerLibraryThatCannotBeLoadedIsSaid();
    void hostileMessagesAreCountedNeverListed();
    void exportWritesTheSite();
    void aNewScanKeepsTheRemoteRows();
    void theDialogConnectsAndNeverStoresThePassword();
    void theWindowsArgumentsNameTheBroker();
    void aBurstIsHandedOnInOrderOverTurnsOfTheEventLoop();

private:
    // Published as retained, like publishDevice, so the order of publishing and connecting does
    // not matter: a window that subscribes later still gets the last message of each topic.
    void publishAgent(const QString& site, const QString& agent) {
        broker_.publish(SiteTopic{SiteTopic::Kind::Status, site, agent, {}}.text(kPrefix),
                        onlineStatusPayload(fixtures::onlineStatus(QStringLiteral("S-") + agent, site, agent)), true);
    }
    void publishDevice(const RemoteDevice& d) {
        broker_.publish(SiteTopic{SiteTopic::Kind::Device, d.site, d.agent, d.key}.text(kPrefix), devicePayload(d), true);
    }
    // The window connected to the broker in memory, with two sites' devices
    // and two rows of its own scan.
    void connectWithTwoSites();
    // Reads the list's own model, so texts come in the order shown, with the filter and the sort
    // applied. Rows counted here are rows of the list and not of the DeviceTable beneath.
    QStringList column(int column) const;
    int listRowOf(const QString& ip) const;
    // Reads the tooltip as it stands, without refreshing it. A test that needs current counts at
    // once calls refreshStatus first; one that waits for a change relies on the window to rewrite
    // the line.
    QString status() const { return ui_->statusLabel->toolTip(); }

    QTemporaryDir dir_;
    fake::Broker broker_;
    // One entry for each client the window asked for, in order, so a test can check both how many
    // connections were set up and what each was given.
    std::vector<BrokerAccess> accesses_;
    // Set: the window's client is the real one, on these libraries.
    const MosquittoLibrary* library_ = nullptr;
    ScanLog log_;
    // Owned by the window, which received the unique_ptr; this pointer may be used only while that
    // window lives.
    RecordingPlatform* platform_ = nullptr;
    ExportChoice exportTo_;
    std::unique_ptr<MainWindow> window_;
    std::optional<Controls> ui_;
};

// The order counts: settings path and broker are reset before the window is made, since the window
// may read the one and connect to the other.
void SitesWindowTest::init() {
    // The settings of this test alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    // setPath affects only QSettings objects made after it, so it has to come first. The clearing
    // removes the broker URL that the dialog test stores, which the next case would otherwise find
    // in the same directory.
    QSettings(QStringLiteral("lumivesta"), QStringLiteral("multi-lumivesta")).clear();
    broker_ = fake::Broker{};
    accesses_.clear();
    library_ = nullptr;
    MainWindowDependencies machine = fakeMachine(log_, {QStringLiteral("10.20.0.7")});
    machine.makePlatform = [this] {
        auto platform = std::make_unique<RecordingPlatform>();
        platform_ = platform.get();
        return platform;
    };
    // The return type is written out because the two branches return different unique_ptr types.
    // library_ is looked at on each call, so a test can still switch to the real client after the
    // window is built, as long as it does so before connectTo.
    machine.makeBrokerClient = [this](const BrokerAccess& access) -> std::unique_ptr<BrokerClient> {
        accesses_.push_back(access);
        if (library_) return std::make_unique<MosquittoClient>(access, library_);
        return std::make_unique<fake::Client>(broker_);
    };
    // Answers with exportTo_ as it is at that moment, so no file dialog opens; a test sets it
    // before each exportList.
    machine.chooseExportFile = [this](QWidget*, const QString&) { return exportTo_; };
    window_ = std::make_unique<MainWindow>(machine);
    ui_.emplace(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// ui_ refers to widgets of the window, so it goes before the window does.
void SitesWindowTest::cleanup() {
    ui_.reset();
    window_.reset();
}

void SitesWindowTest::connectWithTwoSites() {
    window_->table().addRow("10.0.0.9", "Stage Box", "00-d0-ef-00-00-02", "Firm:01.0a");
    // The same address as the device "Desk" of north / foh, on purpose: a local row and a remote
    // row of one address have to stay two rows.
    window_->table().addRow("10.1.0.5", "Local twin", "", "");
    publishAgent("north", "foh");
    publishAgent("south", "mon");
    publishDevice(remoteDevice("north", "foh", "10.1.0.5", "Desk"));
    publishDevice(remoteDevice("south", "mon", "10.2.0.7", "Amp"));
    // Everything was published before this, so both devices reach the window as retained messages.
    // They arrive through the event loop, hence the wait for two remote rows before a test goes
    // on.
    window_->sites().connectTo({.url = std::get<BrokerUrl>(parseBrokerUrl("mqtt://127.0.0.1/lumivesta/v1"))});
    QTRY_COMPARE(window_->table().remoteRowCount(), 2);
    window_->refreshStatus();
}

QStringList SitesWindowTest::column(int column) const {
    QStringList texts;
    const QAbstractItemModel* model = ui_->deviceList->model();
    for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, column).data().toString();
    return texts;
}

int SitesWindowTest::listRowOf(const QString& ip) const { return int(column(DeviceTable::IPColumn).indexOf(ip)); }

void SitesWindowTest::remoteRowsJoinTheListWithTheirSite() {
    QVERIFY(ui_->deviceList->isColumnHidden(DeviceTable::SiteColumn));
    QVERIFY2(!status().contains(QStringLiteral("broker")), qPrintable(status()));
    connectWithTwoSites();
    QVERIFY(!ui_->deviceList->isColumnHidden(DeviceTable::SiteColumn));
    QCOMPARE(ui_->deviceList->model()->headerData(DeviceTable::SiteColumn, Qt::Horizontal).toString(), "Site");
    // Unsorted, rows stand in the order they were added: the two local ones from before the
    // connection, then the remote ones.
    QCOMPARE(column(DeviceTable::IPColumn), (QStringList{"10.0.0.9", "10.1.0.5", "10.1.0.5", "10.2.0.7"}));
    QCOMPARE(column(DeviceTable::SiteColumn),
             (QStringList{"this computer", "this computer", "north / foh", "south / mon"}));
    QVERIFY2(status().contains(QStringLiteral("4 rows")), qPrintable(status()));
    QVERIFY2(status().endsWith(QStringLiteral("; broker connected, 2 agents online, 0 offline")), qPrintable(status()));

    // A device that goes from the broker leaves the list; the local row of its address stays.
    broker_.publish(SiteTopic{SiteTopic::Kind::Device, "north", "foh", remoteDevice("north", "foh", "10.1.0.5", "Desk").key}
                        .text(kPrefix),
                    {}, true);
    QTRY_COMPARE(window_->table().remoteRowCount(), 1);
    QCOMPARE(column(DeviceTable::HostNameColumn), (QStringList{"Stage Box", "Local twin", "Amp"}));

    // Disconnected, the remote rows go and the Site column hides.
    window_->sites().disconnectFromBroker();
    // Checked without waiting: the remote rows have to be gone when disconnectFromBroker returns.
    QCOMPARE(window_->table().count(), 2);
    QVERIFY(ui_->deviceList->isColumnHidden(DeviceTable::SiteColumn));
}

void SitesWindowTest::filterSortAndRowActionsTakeRemoteRows() {
    connectWithTwoSites();
    // "south" occurs only in the Site column, and "desk" finds "Desk", so the filter covers the
    // site and ignores case.
    ui_->filterEdit->setText(QStringLiteral("south"));
    QCOMPARE(column(DeviceTable::IPColumn), QStringList{"10.2.0.7"});
    ui_->filterEdit->setText(QStringLiteral("desk"));
    QCOMPARE(column(DeviceTable::SiteColumn), QStringList{"north / foh"});
    ui_->filterEdit->clear();

    // Not plain text order: by letters "this computer" would come first when descending, as t
    // follows s. Local rows instead sort below every site, so they end up last here.
    ui_->deviceList->sortByColumn(DeviceTable::SiteColumn, Qt::DescendingOrder);
    QCOMPARE(column(DeviceTable::SiteColumn),
             (QStringList{"south / mon", "north / foh", "this computer", "this computer"}));

    // A remote device's page is opened by its address, as a local one's.
    ui_->deviceList->setCurrentIndex(ui_->deviceList->model()->index(listRowOf("10.2.0.7"), 0));
    // Drops what was recorded before, so the comparison below sees the three actions alone. The
    // copied line holds address, host name, MAC address and extra info, parted by tabs, without
    // the site.
    platform_->log.clear();
    window_->openSelectedRow();
    window_->copyRow();
    window_->goToUpdatePage();
    QCOMPARE(platform_->log, (std::vector<std::string>{"open http://10.2.0.7", "clipboard:10.2.0.7\tAmp\t02-00-00-00-00-05\tFirm: 1",
                                                       "open http://10.2.0.7/update"}));
}

void SitesWindowTest::aStaleRowIsGreyWithWhenItsAgentWasLastHeard() {
    connectWithTwoSites();
    const QAbstractItemModel* list = ui_->deviceList->model();
    // Looks the row up on every call, because a plain model index is not kept up to date when rows
    // are added, removed or moved.
    const auto cell = [&](const QString& ip) { return list->index(listRowOf(ip), DeviceTable::HostNameColumn); };
    QVERIFY(!cell("10.2.0.7").data(DeviceTable::StaleRole).toBool());

    // The agent's will: it lost its connection.
    broker_.publish(SiteTopic{SiteTopic::Kind::Status, "south", "mon", {}}.text(kPrefix),
                    offlineStatusPayload(QStringLiteral("S-mon"), kReasonLost), true);
    // Only the agent that went offline takes its rows along: the device of south / mon turns
    // stale, while the two local rows checked next do not.
    QTRY_VERIFY(cell("10.2.0.7").data(DeviceTable::StaleRole).toBool());
    QVERIFY(!cell("10.1.0.5").data(DeviceTable::StaleRole).toBool());
    QVERIFY(!cell("10.0.0.9").data(DeviceTable::StaleRole).toBool());
    // Its will came while the window listened: that is when it was last heard.
    const SiteAgent* agent = window_->sites().directory()->agent("south", "mon");
    QVERIFY(agent && agent->lastHeard.isValid());
    const QString heard = agent->lastHeard.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString tip = cell("10.2.0.7").data(DeviceListProxy::PlainToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("Stale: its agent was last heard %1 (offline: connection lost)").arg(heard)),
             qPrintable(tip));
    QVERIFY2(!tip.contains(QStringLiteral("Keep discovering")), qPrintable(tip));

    // Drawn in the disabled text colour, as a gone row is.
    // (The delegate's style option, as it paints with it: a pointer to the
    // protected member, taken where it is accessible, calls the override.)
    struct StyleOptionOf : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    auto* delegate = qobject_cast<QStyledItemDelegate*>(ui_->deviceList->itemDelegate());
    QVERIFY(delegate);
    QStyleOptionViewItem option;
    // Starts from the list's own palette, so the text colour found below can differ from the
    // normal one only through what the delegate sets.
    option.initFrom(ui_->deviceList);
    (delegate->*&StyleOptionOf::initStyleOption)(&option, cell("10.2.0.7"));
    QCOMPARE(option.palette.color(QPalette::Text), ui_->deviceList->palette().color(QPalette::Disabled, QPalette::Text));
    window_->refreshStatus();
    QVERIFY2(status().endsWith(QStringLiteral("broker connected, 1 agent online, 1 offline")), qPrintable(status()));

    // Back online, fresh again once it says its device.
    publishAgent("south", "mon");
    RemoteDevice again = remoteDevice("south", "mon", "10.2.0.7", "Amp");
    // Counts on from the 1 that remoteDevice sets, as a later message of the same session would.
    again.seq = 2;
    publishDevice(again);
    QTRY_VERIFY(!cell("10.2.0.7").data(DeviceTable::StaleRole).toBool());
}

void SitesWindowTest::aLostBrokerIsSaidAndTriedAgain() {
    connectWithTwoSites();
    // Set before the connection drops, so that the first new try, a second later, is refused.
    // Without it that try would succeed and the longer second wait could not be seen.
    broker_.refusal = QStringLiteral("connection refused");
    broker_.dropAll();
    QTRY_VERIFY2(status().contains(QStringLiteral("; broker connection lost (connection lost), trying again in 1 s")),
                 qPrintable(status()));
    // Every remote row is stale while the broker is away; they stay listed.
    QCOMPARE(window_->table().remoteRowCount(), 2);
    // The rows stay listed through the loss, so this index can be held while waiting for the row
    // to turn stale.
    const QModelIndex remote = ui_->deviceList->model()->index(listRowOf("10.2.0.7"), 0);
    QTRY_VERIFY(remote.data(DeviceTable::StaleRole).toBool());
    // Its agent was known from retained messages alone: last heard when it last heard a device.
    const QString heard = QDateTime::fromMSecsSinceEpoch(1798797600000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(remote.data(DeviceListProxy::PlainToolTipRole)
                 .toString()
                 .endsWith(QStringLiteral("Stale: its agent was last heard %1 (the broker is not connected)").arg(heard)),
             qPrintable(remote.data(DeviceListProxy::PlainToolTipRole).toString()));
    // The first wait is 1 s and the next one 2 s. The limits of 3 s here and 4 s below leave room
    // for each wait to run out; the refusal is lifted while the second one runs.
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QStringLiteral("(connection refused), trying again in 2 s")),
                              qPrintable(status()), 3000);
    broker_.refusal.clear();
    QTRY_VERIFY2_WITH_TIMEOUT(status().endsWith(QStringLiteral("; broker connected, 2 agents online, 0 offline")),
                              qPrintable(status()), 4000);
    QTRY_VERIFY(!ui_->deviceList->model()->index(listRowOf("10.2.0.7"), 0).data(DeviceTable::StaleRole).toBool());
}

void SitesWindowTest::aBrokerLibraryThatCannotBeLoadedIsSaid() {
    // The client may try again after this test: the library outlives it.
    static const MosquittoLibrary missing({QStringLiteral("libno-such-mosquitto.so.1"), MosquittoLibrary::builtWith().crypto});
    // Makes the factory build a real MosquittoClient. Only the name of the Mosquitto library is
    // wrong, so loading fails before any connection is tried and no broker is needed.
    library_ = &missing;
    window_->sites().connectTo({.url = std::get<BrokerUrl>(parseBrokerUrl("mqtt://127.0.0.1:1/lumivesta/v1"))});
    QTRY_VERIFY2(status().contains(QStringLiteral("; broker connection lost (libno-such-mosquitto.so.1 could not be "
                                                  "loaded: ")),
                 qPrintable(status()));
    // The number of seconds is left open, since it grows with each failed try and more than one
    // may have passed by now.
    QVERIFY2(status().contains(QStringLiteral("), trying again in ")), qPrintable(status()));
    QVERIFY2(status().contains(QStringLiteral(" s, 0 agents online, 0 offline")), qPrintable(status()));
    window_->sites().disconnectFromBroker();
}

void SitesWindowTest::hostileMessagesAreCountedNeverListed() {
    connectWithTwoSites();
    RemoteDevice elsewhere = remoteDevice("north", "foh", "10.9.9.9", "Intruder");
    // The payload says north / foh but the topic says south / mon. An agent must not be able to
    // list devices under another site's name, so a message whose topic and content disagree is
    // dropped.
    broker_.publish(SiteTopic{SiteTopic::Kind::Device, "south", "mon", elsewhere.key}.text(kPrefix), devicePayload(elsewhere),
                    true);
    broker_.publish(kPrefix + "/north/foh/device/x", "{not json", true);
    // 70 * 1024 is 71680 bytes of the letter a: oversized and not JSON either, yet it adds one to
    // the count. With the mismatched device and the broken JSON that makes the 3 in the status
    // line.
    broker_.publish(kPrefix + "/north/foh/device/y", QByteArray(70 * 1024, 'a'), true);
    QTRY_VERIFY2(status().endsWith(QStringLiteral("0 offline, 3 broker messages ignored")), qPrintable(status()));
    QCOMPARE(window_->table().remoteRowCount(), 2);
    QVERIFY(!column(DeviceTable::IPColumn).contains("10.9.9.9"));
}

void SitesWindowTest::exportWritesTheSite() {
    connectWithTwoSites();
    exportTo_ = {dir_.filePath("list.csv"), QString()};
    window_->exportList();
    QFile csv(exportTo_.path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY2(lines.value(0).trimmed().endsWith(",Site"), lines.value(0).constData());
    QVERIFY2(lines.value(1).trimmed().endsWith(",this computer"), lines.value(1).constData());
    QVERIFY2(lines.value(4).trimmed().endsWith(",south / mon"), lines.value(4).constData());

    exportTo_ = {dir_.filePath("list.json"), QString()};
    window_->exportList();
    QFile json(exportTo_.path);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonArray devices = QJsonDocument::fromJson(json.readAll()).object().value("devices").toArray();
    QCOMPARE(devices.size(), 4);
    QCOMPARE(devices[0].toObject().value("site").toString(), "this computer");
    QCOMPARE(devices[2].toObject().value("site").toString(), "north / foh");
    QCOMPARE(devices[2].toObject().value("hostName").toString(), "Desk");
}

void SitesWindowTest::aNewScanKeepsTheRemoteRows() {
    connectWithTwoSites();
    DeviceTable& table = window_->table();
    // Of the four rows only the two local ones go; the remote ones belong to the broker
    // connection, not to a scan.
    table.clear();  // as a scan start does
    QCOMPARE(table.count(), 2);
    QCOMPARE(column(DeviceTable::SiteColumn), (QStringList{"north / foh", "south / mon"}));
    // This computer's decoders change their own rows only: an answer from a
    // listed remote address adds a local row beside it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Address and protocol are both those of the remote "Amp". Were rows matched by these two
    // alone, the change would rename "Amp" instead of adding "Here".
    RowChange change{.kind = RowChange::Kind::AddOrUpdate, .row = {.ip = "10.2.0.7", .hostName = "Here", .protocol = 0, .lastSeenMSecs = now}};
    table.apply(change);
    QCOMPARE(column(DeviceTable::HostNameColumn), (QStringList{"Desk", "Amp", "Here"}));
    // With one round allowed, a row last heard at now has missed the whole round from 60 s to 120
    // s when the second one starts, and counts as gone.
    table.setRoundsBeforeGone(1);
    table.startRound(QDateTime::fromMSecsSinceEpoch(now + 60'000));
    table.startRound(QDateTime::fromMSecsSinceEpoch(now + 120'000));
    // The local row, heard last before both rounds; the remote rows were
    // heard by their agents even earlier, but their agents say when they go.
    QCOMPARE(table.goneCount(), 1);
    // "Amp" has the same address and protocol, so this also needs findRowByIP to give the local
    // row and not the remote one.
    QVERIFY(table.isGone(table.findRowByIP("10.2.0.7", 0)));
}

void SitesWindowTest::theDialogConnectsAndNeverStoresThePassword() {
    const QString password = QStringLiteral("Pa55-in-memory");
    // Set up before the click, because the click does not return until the modal dialog is closed.
    // The hook fills in the dialog from within, and its last click closes it.
    auto hook = onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<SitesDialog*>(modal);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>("SitesUrl")->setText("mqtts://broker.example/plant/v2");
        dialog->findChild<QLineEdit*>("SitesUser")->setText("viewer");
        dialog->findChild<QLineEdit*>("SitesPassword")->setText(password);
        dialog->findChild<QLineEdit*>("SitesCaFile")->setText(dir_.filePath("ca.crt"));
        dialog->findChild<QPushButton*>("SitesConnect")->click();
    });
    QTest::mouseClick(window_->findChild<QPushButton*>("SitesButton"), Qt::LeftButton);
    QVERIFY(hook->seen);
    QCOMPARE(accesses_.size(), 1u);
    // The user name from its own field is merged into the URL and the default TLS port 8883 is
    // added. The password is handed over separately and does not appear in the text.
    QCOMPARE(accesses_[0].url.text(), "mqtts://viewer@broker.example:8883/plant/v2");
    QCOMPARE(accesses_[0].password, password.toUtf8());
    QCOMPARE(accesses_[0].caFile, dir_.filePath("ca.crt"));
    QCOMPARE(window_->sites().brokerUrl(), "mqtts://viewer@broker.example:8883/plant/v2");
    QVERIFY(!window_->sites().statusText().contains("not encrypted"));
    // Connects without the dialog, as the second entry in accesses_. It leaves the settings alone:
    // the URL read from them below is still the one the dialog stored.
    window_->sites().connectTo({.url = std::get<BrokerUrl>(parseBrokerUrl("mqtt://broker.example/plant/v2"))});
    QVERIFY2(window_->sites().statusText().endsWith(", not encrypted"), qPrintable(window_->sites().statusText()));

    QSettings settings(QStringLiteral("lumivesta"), QStringLiteral("multi-lumivesta"));
    settings.sync();
    QCOMPARE(settings.value(SitesDialog::kUrlKey).toString(), "mqtts://viewer@broker.example:8883/plant/v2");
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Shows that this is the file the URL went to; otherwise not finding the password in it would
    // prove nothing.
    QVERIFY(written.contains("broker.example"));
    QVERIFY(!written.contains(password.toUtf8()));

    // Opened again, it offers the URL and no password; a bad URL keeps it open with the reason.
    hook = onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<SitesDialog*>(modal);
        QVERIFY(dialog);
        // The stored URL is offered, not that of the current connection, which is the unencrypted
        // one made by connectTo.
        QCOMPARE(dialog->findChild<QLineEdit*>("SitesUrl")->text(), "mqtts://viewer@broker.example:8883/plant/v2");
        QVERIFY(dialog->findChild<QPushButton*>("SitesDisconnect"));
        QCOMPARE(dialog->findChild<QLineEdit*>("SitesPassword")->text(), QString());
        dialog->findChild<QLineEdit*>("SitesUrl")->setText("http://broker.example/");
        dialog->findChild<QPushButton*>("SitesConnect")->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->findChild<QLabel*>("SitesProblem")->text().isEmpty());
        // Also closes the dialog, which the refused URL left open; without it the click that
        // opened the dialog would not return.
        dialog->findChild<QPushButton*>("SitesDisconnect")->click();
    });
    QTest::mouseClick(window_->findChild<QPushButton*>("SitesButton"), Qt::LeftButton);
    QVERIFY(hook->seen);
    // Still the two from before: the bad URL did not get as far as making a client.
    QCOMPARE(accesses_.size(), 2u);
    QVERIFY(window_->sites().directory() == nullptr);
}

void SitesWindowTest::theWindowsArgumentsNameTheBroker() {
    QFile file(dir_.filePath("password"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only the first line counts, without its line break: the expected password is
    // "from-the-file".
    file.write("from-the-file\nsecond line\n");
    file.close();
    const QString passwordFile = file.fileName();
    // Stays set for all cases, so the case with a password file also shows that the file wins over
    // the environment.
    qputenv(kPasswordVariable, "from-the-environment");
    const struct {
        const char* name;
        QStringList arguments;
        QString url;        // empty: no broker
        QByteArray password;
        QString problem;    // the start of it
    } cases[] = {
        {"no broker", {}, {}, {}, {}},
        {"the environment's password", {"--from", "mqtt://localhost/x"}, "mqtt://localhost:1883/x", "from-the-environment", {}},
        {"a password file", {"--from", "mqtts://b/", "--password-file", passwordFile, "--cafile", "ca.crt"},
         "mqtts://b:8883/lumivesta/v1", "from-the-file", {}},
        {"a password on the command line", {"--from", "mqtt://b/", "--password", "x"}, {}, {}, "A password is never"},
        {"a password in the URL", {"--from", "mqtt://u:x@b/"}, {}, {}, "a broker URL holds no password"},
        {"a missing value", {"--from"}, {}, {}, "--from needs a value"},
        {"a file without a broker", {"--cafile", "ca.crt"}, {}, {}, "The broker's files need --from URL"},
        {"a password file that is not there", {"--from", "mqtt://b/", "--password-file", dir_.filePath("none")}, {}, {}, ""},
    };
    // An empty url means that no access may come back. There has to be a problem text then,
    // starting as given, except with no arguments at all, where having no broker is normal. For
    // the missing password file any text will do, since every text starts with the empty one.
    for (const auto& c : cases) {
        const SitesArguments read = sitesFromArguments(QStringList{"multi-lumivesta"} + c.arguments);
        QVERIFY2(read.access.has_value() == !c.url.isEmpty(), c.name);
        if (read.access) {
            QCOMPARE(read.access->url.text(), c.url);
            QCOMPARE(read.access->password, c.password);
        } else if (!c.arguments.isEmpty()) {
            QVERIFY2(!read.problem.isEmpty() && read.problem.startsWith(c.problem), qPrintable(read.problem));
        }
    }
    // The environment belongs to the whole process, so cases run later would see the variable too.
    qunsetenv(kPasswordVariable);
}

// A reader that takes 1 ms a message gets a few each turn of the event loop,
// and every message and acknowledgement in the order the broker sent them.
void SitesWindowTest::aBurstIsHandedOnInOrderOverTurnsOfTheEventLoop() {
    QStringList sent;
    for (int n = 0; n < 40; ++n) {
        // The number is padded to two digits, d00 to d39, so that sorting the topics as text gives
        // the order they were sent in; unpadded, d10 would come before d2.
        const QString topic = QStringLiteral("lumivesta/v1/s/a/device/d%1").arg(n, 2, 10, QChar('0'));
        broker_.publish(topic, "{}", true);
        sent << topic;
    }
    PacedBrokerClient client(std::make_unique<fake::Client>(broker_));
    // Turns of the event loop, counted by a timer that fires on each.
    int turn = 0;
    QTimer turns;
    // A timer with interval 0 fires once the pending events are handled, so turn grows only when
    // the client gives control back to the event loop.
    turns.setInterval(0);
    connect(&turns, &QTimer::timeout, this, [&] { ++turn; });
    turns.start();
    std::vector<int> turnOfMessage;
    QStringList heard;
    connect(&client, &BrokerClient::connected, this, [&] {
        heard << "connected";
        // The second filter matches none of the topics. Both acknowledgements still have to wait
        // behind the 40 messages, which shows that they go through the same queue and do not
        // overtake it.
        client.subscribe({"lumivesta/v1/#"}, 0);
        client.subscribe({"lumivesta/v1/-"}, 0);
    });
    connect(&client, &BrokerClient::subscribed, this, [&](int id) { heard << QStringLiteral("subscribed %1").arg(id); });
    connect(&client, &BrokerClient::messageReceived, this, [&](const QString& topic, const QByteArray&, bool retained) {
        QVERIFY(retained);
        heard << topic;
        turnOfMessage.push_back(turn);
        // Stands for a slow reader: 40 messages take at least 40 ms, too long for one turn.
        QThread::msleep(1);
    });
    // Called after every handler is in place, so that no signal is missed.
    client.connectToBroker({.clientId = "paced"});
    // 1 for connected, 40 messages and 2 acknowledgements make 43.
    QTRY_COMPARE(heard.size(), 43);
    const QStringList expected = QStringList{"connected"} + sent + QStringList{"subscribed 1", "subscribed 2"};
    QCOMPARE(heard, expected);
    // 40 ms of work in slices of a few: the timer fired between them.
    QVERIFY2(turnOfMessage.back() - turnOfMessage.front() >= 2, qPrintable(QString::number(turnOfMessage.back())));
    // Nothing may be left in the queue once the last acknowledgement has been handed on.
    QCOMPARE(client.waiting(), 0u);
}

LUMIVESTA_GUI_TEST_MAIN(SitesWindowTest)
#include "SitesWindowTest.moc"
