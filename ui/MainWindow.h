#pragma once
// The main window: the protocol and interface selectors, "Discover...", the
// device list and the "About" button. It owns the device table and the scan
// engine; the engine owns the sockets and routes every datagram to its decoder.

#include "scan/ScanEngine.h"
#include "ui/Platform.h"
#include "ui/VendorRegistry.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class AnchorLayout;
class DeviceListProxy;
class DeviceTable;
class EditableComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QCheckBox;
class QPushButton;
class QTreeView;
class RowActions;

// What the window takes from the machine; tests put their own in place.
struct MainWindowDependencies {
    // The host's IPv4 addresses as dotted texts, in the order the system lists them.
    std::function<QStringList()> localAddresses;
    // The first of them, or the empty text when there is none.
    std::function<QString()> localIP;
    // The primary language of the user's default locale (10 Spanish, 22 Portuguese).
    std::function<int()> primaryLanguage;
    // Makes the scanner that fills `table`.
    std::function<std::unique_ptr<ScanControl>(DeviceTable& table)> makeScanner;
    // Makes what the row actions open, start and copy through; the platform's
    // own (createPlatform) when not set.
    std::function<std::unique_ptr<Platform>()> makePlatform;
    // Asks where to export the list: a path ending in ".json" gets JSON, any
    // other CSV; the empty text when the user cancels. A file dialog when not set.
    std::function<QString(QWidget* parent)> chooseExportFile;
    // Where the MAC vendor registry is read from, in the background at start.
    QString vendorRegistryDirectory = QString::fromLatin1(kIeeeDataDirectory);
};

// Primary language identifiers (the low 10 bits of a Windows language identifier).
namespace PrimaryLanguage {
inline constexpr int Neutral = 0x00;
inline constexpr int German = 0x07;
inline constexpr int English = 0x09;
inline constexpr int Spanish = 0x0A;
inline constexpr int Portuguese = 0x16;
}  // namespace PrimaryLanguage

// The primary language identifier of a locale's language; Neutral for the
// languages the window does not tell apart.
int primaryLanguageOf(const QLocale& locale);

// The primary language of the current user: on Windows the user's default
// language identifier AND 0x3FF, elsewhere that of the system locale.
int userPrimaryLanguage();

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowDependencies dependencies, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Designed client size at 96 pixels per inch, and the window's with the
    // filter, status line and export below the designed controls.
    static constexpr QSize DesignSize{784, 277};
    static constexpr QSize WindowSize{784, 277 + 48};

    QPushButton* discoverButton;
    QLabel* titleLabel;
    QPushButton* aboutButton;
    QTreeView* deviceList;
    QLabel* yourIPLabel;
    EditableComboBox* interfaceSelector;
    QLabel* interfaceLabel;
    QLabel* protocolCaption;
    EditableComboBox* protocolSelector;
    QLabel* addressLabel;
    QMenu* rowMenu;
    QAction* copyMacAction;
    QAction* copyExtraInfoAction;
    QAction* goToUpdateAction;
    QAction* copyHostNameAction;
    QAction* copyIPAction;
    QAction* copyRowAction;

    // Below the designed controls: the filter, the status line with its hint,
    // and the export.
    QLineEdit* filterEdit;
    QLabel* statusLabel;
    QLabel* hintLabel;
    QPushButton* exportButton;

    // Off by default: a scan sends its probes once. On: again every
    // kRediscoverInterval, and rows not heard for three rounds show greyed.
    QCheckBox* keepDiscoveringBox;
    static constexpr int kRediscoverIntervalMs = 5000;

    int protocolIndex() const;
    DeviceTable& table() { return *table_; }
    DeviceListProxy& listModel() { return *list_; }
    ScanControl& scanner() { return *scanner_; }
    // The device table's position of the list's selected row, or -1 when none.
    int selectedRow() const;

public slots:
    void discover();
    // A round of "Keep discovering": the table starts a round, the probes leave again.
    void discoverAgain();
    void startFirstScan();
    void showAboutBox();
    void showChosenAddress();
    // Row actions on the selected row; see RowActions.
    void openSelectedRow();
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

private:
    void buildControls();
    void fillSelectors();
    void buildFindAndStatus(AnchorLayout* layout);
    int protocolSelectorWidth() const;
    void connectHandlers();
    void connectKeyboard();
    // `handler` as a slot whose errors are shown, not thrown into the event loop.
    std::function<void()> guarded(void (MainWindow::*handler)());
    void loadVendorRegistry();
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainWindowDependencies deps_;
    DeviceTable* table_;
    DeviceListProxy* list_;
    std::unique_ptr<ScanControl> scanner_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<RowActions> actions_;
    QTimer* rediscoverTimer_;
    // A probe that cannot leave in a later round is said once a scan.
    bool rediscoverFailing_ = false;

    // The latest scan, as the status line tells it.
    QTimer statusTimer_;
    QElapsedTimer scanClock_;
    qint64 datagramsBeforeScan_ = 0;
    qint64 engineDropsBeforeScan_ = 0;
    QString scanError_;
};
