#pragma once
// The main window: the protocol and interface selectors, "Discover...", the
// device list and the "About" button. It owns the device table and the scan
// engine; the engine owns the sockets and routes every datagram to its decoder.

#include "scan/ScanEngine.h"
#include "ui/Platform.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class DeviceTable;
class EditableComboBox;
class QLabel;
class QMenu;
class QAction;
class QCheckBox;
class QTimer;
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

    // Designed client size at 96 pixels per inch.
    static constexpr QSize DesignSize{784, 277};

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
    // Off by default: a scan sends its probes once. On: again every
    // kRediscoverInterval, and rows not heard for three rounds show greyed.
    QCheckBox* keepDiscoveringBox;
    static constexpr int kRediscoverIntervalMs = 5000;

    int protocolIndex() const;
    DeviceTable& table() { return *table_; }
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

private:
    void buildControls();
    void fillSelectors();
    void connectHandlers();

    MainWindowDependencies deps_;
    DeviceTable* table_;
    std::unique_ptr<ScanControl> scanner_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<RowActions> actions_;
    QTimer* rediscoverTimer_;
    // A probe that cannot leave in a later round is said once a scan.
    bool rediscoverFailing_ = false;
};
