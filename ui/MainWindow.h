#pragma once
// The main window: the protocol and interface selectors, "Discover...", the
// device list and the "About" button. It owns the device table, the scan
// engine and its controls as designed (MainWindowControls), and wires them:
// the buttons, the selectors, the row actions, the keys, the status line.
// The engine owns the sockets and routes every datagram to its decoder.

#include "scan/LocalAddresses.h"
#include "scan/ScanEngine.h"
#include "ui/ListExport.h"
#include "ui/MainWindowControls.h"
#include "ui/Platform.h"
#include "ui/VendorRegistry.h"
#include "ui/WindowCaptions.h"
#include "ui/WindowEvents.h"
#include "ui/WindowSites.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class DeviceListProxy;
class DeviceTable;
class InventoryWatch;
class ListMonitor;
class QSettings;
class RowActions;
struct MonitorActions;

// What the window takes from the machine; tests put their own in place.
struct MainWindowDependencies {
    // The host's IPv4 addresses with their interfaces' names, in the order the
    // system lists them; asked at start and every kInterfaceWatchIntervalMs.
    std::function<QList<InterfaceAddress>()> localAddresses;
    // The first of them, or the empty text when there is none.
    std::function<QString()> localIP;
    // The primary language of the user's default locale (10 Spanish, 22 Portuguese).
    std::function<int()> primaryLanguage;
    // Makes the scanner that fills `table`.
    std::function<std::unique_ptr<ScanControl>(DeviceTable& table)> makeScanner;
    // Makes what the row actions open, start and copy through; the platform's
    // own (createPlatform) when not set.
    std::function<std::unique_ptr<Platform>()> makePlatform;
    // Asks where to export the list and as which type (see ExportChoice); an
    // empty path when the user cancels. A file dialog when not set.
    ExportFileChooser chooseExportFile;
    // The history, the command on each event and the notices.
    WindowEventsDependencies events;
    // Asks for an inventory file to open (`save` false) or to write; an
    // empty path when the user cancels. A file dialog when not set.
    std::function<QString(QWidget* parent, bool save, const QString& suggestedName)> chooseInventoryFile;
    // The settings file; the user's own (~/.config/lumivesta/multi-lumivesta.conf) when empty.
    QString settingsFile;
    // Where the MAC vendor registry is read from, in the background at start.
    QString vendorRegistryDirectory = QString::fromLatin1(kIeeeDataDirectory);
    // The broker whose sites are listed from the start (--from), and what
    // makes a broker's client (MosquittoClient when not set).
    std::optional<BrokerAccess> sitesAtStart;
    BrokerClientMaker makeBrokerClient;
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowDependencies dependencies, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Off by default: a scan sends its probes once. On ("Keep discovering"):
    // again every kRediscoverInterval, and rows not heard for three rounds (the
    // gone-after setting) show greyed.
    static constexpr int kRediscoverIntervalMs = 5000;
    // How often the interface list looks for addresses that came or went.
    static constexpr int kInterfaceWatchIntervalMs = 2000;

    int protocolIndex() const;
    DeviceTable& table() { return *table_; }
    DeviceListProxy& listModel() { return *list_; }
    ScanControl& scanner() { return *scanner_; }
    WindowEvents& events() { return *events_; }
    // New rows, gone rows, the gone-after setting and the inventory.
    ListMonitor& monitor() { return *monitor_; }
    InventoryWatch& inventoryWatch();
    WindowSites& sites() { return *sites_; }
    // The device table's position of the list's selected row, or -1 when none.
    int selectedRow() const;

public slots:
    void discover();
    // A round of "Keep discovering": the table starts a round, the probes leave again.
    void discoverAgain();
    // Shows the first scan in the window once its controls are made.
    void startFirstScan();
    void showAboutBox();
    void showChosenAddress();
    // The interface list follows the machine: an interface that went down
    // leaves it, one that came up joins it.
    void followInterfaces();
    // Row actions on the selected row; see RowActions.
    void openSelectedRow();
    // The popup's two open entries: the double click as without Shift, and as with it.
    void openSelectedRowWithoutShift();
    void openSshConsole();
    void copyMacAddress();
    void copyExtraInfo();
    void goToUpdatePage();
    void copyHostName();
    void copyIP();
    void copyRow();
    // Writes the rows as the list shows them to the file the user chooses.
    void exportList();
    // Shows where the scan listens, its counts and, when it hears nothing or
    // failed, the likely cause. Runs twice a second and after each scan start.
    void refreshStatus();
    // Selects the list's row of `device` (a double click in the history).
    void selectDevice(const ListedDevice& device);

    // The list as a monitor (MainWindowMonitor.cpp).
    void markAsSeen();
    void removeGoneRows();
    // Asks how many silent rounds make a row gone (1 to 20).
    void chooseGoneAfter();
    void setGoneAfterRounds(int rounds);
    // Asks for an inventory and holds the list against it; a scan of another
    // protocol than the inventory's starts again with the inventory's.
    void openInventory();
    // Holds the list against the inventory at `path`; false when it cannot
    // be read (the error is shown when `showErrors`).
    bool openInventoryFile(const QString& path, bool showErrors = true);
    void closeInventory();
    // Writes the list as shown as an inventory file the scanner's --expect reads.
    void saveAsInventory();

private:
    void fillSelectors();
    void connectHandlers();
    void connectKeyboard();
    // `handler` as a slot whose errors are shown, not thrown into the event loop.
    std::function<void()> guarded(void (MainWindow::*handler)());
    // Shows what a row action could not start, when anything.
    void reportLaunch(const QString& failures);
    // The status line as it fits the label's width, whole in its tooltip.
    void showStatusLine();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void connectMonitor();
    // What the window remembers: applied after the first scan started, saved when it closes.
    std::unique_ptr<QSettings> openSettings() const;
    void restoreRemembered();
    void saveRemembered();
    QString chosenInterfaceAddress() const;
    // The first scan, started before the controls are made: the first
    // protocol on the address the interface selector starts with.
    struct FirstScan {
        QList<InterfaceAddress> addresses;  // as the machine had them, for the selector too
        QString bindAddress;
        std::optional<ScanError> error;
        std::exception_ptr failure;
    };
    FirstScan startFirstScanEngine();

    MainWindowDependencies deps_;
    DeviceTable* table_;
    DeviceListProxy* list_;
    std::unique_ptr<ScanControl> scanner_;
    FirstScan firstScan_;
    MainWindowControls ui_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<RowActions> actions_;
    WindowEvents* events_;
    std::unique_ptr<ListMonitor> monitor_;
    std::unique_ptr<MonitorActions> monitorActions_;
    // Before the table goes (the remote rows leave it).
    std::unique_ptr<WindowSites> sites_;
    QTimer* rediscoverTimer_;
    QTimer* interfaceWatch_;
    // A probe that cannot leave in a later round is said once a scan.
    bool rediscoverFailing_ = false;

    // The latest scan, as the status line tells it.
    QTimer statusTimer_;
    QElapsedTimer scanClock_;
    qint64 datagramsBeforeScan_ = 0;
    qint64 engineDropsBeforeScan_ = 0;
    std::optional<ScanError> scanError_;  // of the latest scan start
    QString statusWhere_, statusCounts_;   // the status line's two parts
    QString scanBindAddress_;              // the address the latest scan chose; empty: every interface
};
