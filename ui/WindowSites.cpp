#include "ui/WindowSites.h"

#include "sites/MosquittoClient.h"
#include "table/DeviceTable.h"
#include "ui/AnchorLayout.h"
#include "ui/ErrorBox.h"
#include "ui/PacedBrokerClient.h"
#include "ui/RemoteRows.h"
#include "ui/SitePasswordKeyring.h"
#include "ui/SitesDialog.h"

#include <QPushButton>
#include <QSettings>
#include <QTreeView>

QString sitesStatusText(const SiteDirectory* directory) {
    if (!directory) return {};
    QString text;
    switch (directory->brokerState()) {
    case SiteDirectory::BrokerState::Connected:
        text = QStringLiteral("; broker connected");
        break;
    case SiteDirectory::BrokerState::Connecting:
        text = QStringLiteral("; connecting to the broker");
        break;
    case SiteDirectory::BrokerState::Disconnected: {
        const QString why = directory->brokerError().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(directory->brokerError());
        const qint64 seconds = (directory->retryIn().count() + 999) / 1000;
        text = seconds > 0 ? QStringLiteral("; broker connection lost%1, trying again in %2 s").arg(why).arg(seconds)
                           : QStringLiteral("; broker not connected%1").arg(why);
        break;
    }
    }
    const int online = directory->onlineAgentCount(), offline = directory->offlineAgentCount();
    text += QStringLiteral(", %1 %2 online, %3 offline").arg(online).arg(online == 1 ? "agent" : "agents").arg(offline);
    if (const qint64 ignored = directory->ignoredTotal(); ignored > 0)
        text += QStringLiteral(", %1 broker %2 ignored").arg(ignored).arg(ignored == 1 ? "message" : "messages");
    return text;
}

WindowSites::WindowSites(QWidget& window, DeviceTable& table, QTreeView& list, BrokerClientMaker makeClient)
    : window_(window), table_(table), list_(list), makeClient_(std::move(makeClient)) {
    if (!makeClient_)
        makeClient_ = [](const BrokerAccess& access) -> std::unique_ptr<BrokerClient> {
            return std::make_unique<MosquittoClient>(access);
        };
    button_ = new QPushButton(QStringLiteral("Sites..."), &window);
    button_->setObjectName(QStringLiteral("SitesButton"));
    button_->setToolTip(QStringLiteral("List the devices every site's scanner publishes to a broker"));
    button_->setFont(window.findChild<QPushButton*>(QStringLiteral("Button1"))->font());
    // Between "About" and "Discover...", below the title's band, right-aligned
    // with them; Tab reaches it after "About", as the window reads.
    if (auto* layout = dynamic_cast<AnchorLayout*>(window.layout()))
        layout->addWidget(button_, {666, 49, 110, 24}, Qt::TopEdge | Qt::RightEdge);
    if (auto* about = window.findChild<QPushButton*>(QStringLiteral("Button_About"))) QWidget::setTabOrder(about, button_);
    connect(button_, &QPushButton::clicked, this, [this] { runGuarded([this] { askForBroker(); }); });
}

WindowSites::~WindowSites() = default;

void WindowSites::connectTo(const BrokerAccess& access) {
    disconnectFromBroker();
    url_ = access.url.text();
    inTheClear_ = !access.url.tls && !access.url.isLoopback();
    client_ = std::make_unique<PacedBrokerClient>(makeClient_(access));
    directory_ = std::make_unique<SiteDirectory>(*client_, access.url.prefix);
    rows_ = std::make_unique<RemoteRows>(table_, *directory_);
    connect(directory_.get(), &SiteDirectory::brokerStateChanged, this, [this] { emit changed(); });
    const auto changedSoon = [this] { changedSoon_.start(); };
    connect(directory_.get(), &SiteDirectory::agentChanged, this, changedSoon);
    connect(directory_.get(), &SiteDirectory::messageIgnored, this, changedSoon);
    connect(rows_.get(), &RemoteRows::applied, this, [this] {
        list_.setColumnHidden(DeviceTable::SiteColumn, table_.remoteRowCount() == 0);
        changedSoon_.start();
    });
    directory_->start();
    emit changed();
}

QString WindowSites::statusText() const {
    QString text = sitesStatusText(directory_.get());
    // The password and every device cross the network as they are.
    if (directory_ && inTheClear_) text += QStringLiteral(", not encrypted");
    return text;
}

void WindowSites::disconnectFromBroker() {
    if (directory_) directory_->stop();
    rows_.reset();
    directory_.reset();
    client_.reset();
    url_.clear();
    list_.setColumnHidden(DeviceTable::SiteColumn, true);
    emit changed();
}

void WindowSites::askForBroker() {
    SitesDialog dialog(url_, &window_);
    const QSettings settings(QStringLiteral("lumivesta"), QStringLiteral("multi-lumivesta"));
    if (settings.value(QLatin1String(SitesDialog::kKeyringKey)).toBool() && !dialog.urlText().isEmpty()) {
        const QString url = dialog.urlText();
        SitePasswordKeyring::read(url, &dialog, [&dialog, url](const QByteArray& password) {
            if (!password.isEmpty()) dialog.offerPassword(url, password);
        });
    }
    if (dialog.exec() != QDialog::Accepted) return;
    if (dialog.disconnectAsked()) return disconnectFromBroker();
    const std::optional<SitesChoice> chosen = dialog.choice();
    if (!chosen) return;
    if (chosen->storeInKeyring)
        SitePasswordKeyring::store(chosen->access.url.text(), chosen->access.password, [](const QString& error) {
            if (!error.isEmpty()) ShowException(QStringLiteral("The password was not kept in the keyring: ") + error);
        });
    connectTo(chosen->access);
}

SitesArguments sitesFromArguments(const QStringList& arguments) {
    QString url, passwordFile;
    BrokerAccess access;
    const std::pair<const char*, QString*> options[] = {{"--from", &url},
                                                        {"--password-file", &passwordFile},
                                                        {"--cafile", &access.caFile},
                                                        {"--cert", &access.certFile},
                                                        {"--key", &access.keyFile}};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString* value = nullptr;
        for (const auto& [name, target] : options)
            if (arguments[i] == QLatin1String(name)) value = target;
        if (!value) {
            if (arguments[i].startsWith(QLatin1String("--password")))
                return {{}, QStringLiteral("A password is never taken from the command line: use --password-file "
                                           "FILE or the environment variable %1").arg(QLatin1String(kPasswordVariable))};
            return {{}, QStringLiteral("Unknown argument %1").arg(arguments[i])};
        }
        if (i + 1 >= arguments.size()) return {{}, QStringLiteral("%1 needs a value").arg(arguments[i])};
        *value = arguments[++i];
    }
    if (url.isEmpty()) {
        if (!passwordFile.isEmpty() || !access.caFile.isEmpty() || !access.certFile.isEmpty() || !access.keyFile.isEmpty())
            return {{}, QStringLiteral("The broker's files need --from URL")};
        return {};
    }
    if (access.certFile.isEmpty() != access.keyFile.isEmpty())
        return {{}, QStringLiteral("--cert and --key go together")};
    auto parsed = parseBrokerUrl(url);
    if (const QString* error = std::get_if<QString>(&parsed)) return {{}, *error};
    access.url = std::get<BrokerUrl>(parsed);
    auto password = readBrokerPassword(passwordFile);
    if (const QString* error = std::get_if<QString>(&password)) return {{}, *error};
    access.password = std::get<QByteArray>(password);
    return {access, {}};
}
