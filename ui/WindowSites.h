#pragma once
// The window's sites: "Sites..." (a button beside "Discover...") connects to
// a broker, and every site's devices join the list as remote rows
// (RemoteRows) with their site in the Site column, shown while any are
// listed. The status line's part of it: whether the broker is connected (a
// lost connection in words, and when it is tried again: the directory
// retries by itself), how many agents are online and offline, and how many
// broker messages were ignored.

#include "sites/BrokerClient.h"
#include "sites/BrokerUrl.h"
#include "sites/SiteDirectory.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DeviceTable;
class QPushButton;
class QTreeView;
class QWidget;
class RemoteRows;

// Makes the client of a broker; MosquittoClient when not set.
using BrokerClientMaker = std::function<std::unique_ptr<BrokerClient>(const BrokerAccess& access)>;

// "; broker connected, 3 agents online, 1 offline, 2 broker messages ignored",
// "; broker connection lost (connection refused), trying again in 4 s, ...",
// "; connecting to the broker, ..."; empty when no broker is named.
QString sitesStatusText(const SiteDirectory* directory);

// The window owns it, and it must go before the window's table.
class WindowSites : public QObject {
    Q_OBJECT
public:
    WindowSites(QWidget& window, DeviceTable& table, QTreeView& list, BrokerClientMaker makeClient);
    ~WindowSites() override;

    // Lists the sites of the broker `access` names, instead of any listed so far.
    void connectTo(const BrokerAccess& access);
    void disconnectFromBroker();
    // Asks for a broker ("Sites...").
    void askForBroker();

    // Null while no broker is named.
    const SiteDirectory* directory() const { return directory_.get(); }
    const RemoteRows* rows() const { return rows_.get(); }
    QString brokerUrl() const { return url_; }
    // sitesStatusText, with ", not encrypted" for plain mqtt:// to another machine.
    QString statusText() const;
    QPushButton* button() const { return button_; }

signals:
    // The status text or the remote rows changed.
    void changed();

private:
    QWidget& window_;
    DeviceTable& table_;
    QTreeView& list_;
    BrokerClientMaker makeClient_;
    QPushButton* button_;
    QString url_;
    bool inTheClear_ = false;
    // Declared in the order they depend on each other: the rows on the
    // directory, the directory on the client.
    std::unique_ptr<BrokerClient> client_;
    std::unique_ptr<SiteDirectory> directory_;
    std::unique_ptr<RemoteRows> rows_;
    // A burst of broker messages refreshes the status once, on the next turn
    // of the event loop.
    QTimer changedSoon_;
};

// The window's own arguments for a broker to list from the start:
// --from URL, --password-file FILE, --cafile FILE, --cert FILE --key FILE
// (after the program's name), the password as lumivesta --from takes it (the
// file, else LUMIVESTA_MQTT_PASSWORD). None without --from; a reason for
// arguments that cannot be used.
struct SitesArguments {
    std::optional<BrokerAccess> access;
    QString problem;
};
SitesArguments sitesFromArguments(const QStringList& arguments);
