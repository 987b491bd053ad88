#pragma once
// What the window does with the device table's events: it keeps them in the
// history pane, runs the user's command on each (the setting
// events/onEventCommand), and, with "Notifications" on, gathers the changes
// that matter into desktop notices. The main window makes one and tells it of
// each round of "Keep discovering".

#include "events/DeviceEvents.h"
#include "events/EventCommand.h"
#include "events/EventHistory.h"
#include "ui/DeviceNotices.h"
#include "ui/ListExport.h"

#include <QObject>

#include <functional>
#include <memory>

class DeviceTable;
struct MainWindowControls;
class HistoryPane;
class InventoryWatch;
class QCheckBox;
class QSettings;
class QWidget;

// What the window's events take from the machine; tests put their own in place.
struct WindowEventsDependencies {
    // Asks where to export the history; a file dialog offering JSON Lines and CSV when not set.
    ExportFileChooser chooseHistoryFile;
    // The desktop's notices (createDesktopNotifier) when not set; made when first turned on.
    std::function<std::unique_ptr<Notifier>()> makeNotifier;
    // Milliseconds that never go back, for the least gap between notices; a steady clock when not set.
    NoticeGatherer::Clock clock;
    // The time of each event; the current time (UTC) when not set.
    std::function<QDateTime()> now;
    EventCommand::Limits commandLimits;
    int historyCapacity = EventHistory::kDefaultCapacity;
    // The window's settings, where the command is kept (events/onEventCommand).
    std::function<std::unique_ptr<QSettings>()> openSettings;
};

class WindowEvents : public QObject {
    Q_OBJECT
public:
    // `scannedProtocol` names the protocol of rows that do not name their own.
    // The history pane docks below the window's designed controls, and the
    // "Notifications" box goes above "Keep discovering".
    WindowEvents(DeviceTable& table, QWidget& window, const MainWindowControls& controls,
                 std::function<int()> scannedProtocol, WindowEventsDependencies dependencies);
    ~WindowEvents() override;

    // A round of "Keep discovering" begins: rows silent for too long are gone.
    void startRound();
    void setRoundsBeforeGone(int rounds);
    // Notices of the inventory held against the list: expected devices gone
    // missing and back, devices not in it. While no inventory is held, the
    // listed devices are those expected: rows gone and back give the notices.
    void followInventory(const InventoryWatch& inventory);

    // The command run on each event, as the user wrote it; empty for none.
    void setEventCommand(const QString& command);
    EventCommand* command() const { return command_.get(); }

    // The latest failure of the command, for the status line; empty when none.
    QString notice() const { return notice_; }

    EventHistory& history() { return *history_; }
    HistoryPane& pane() { return *pane_; }
    NoticeGatherer& notices() { return *notices_; }

signals:
    // A double click on an event of this device in the history.
    void deviceChosen(const ListedDevice& device);
    void noticeChanged(const QString& notice);

private:
    void record(const DeviceChange& change);
    void askForCommand();

    WindowEventsDependencies deps_;
    EventHistory* history_;
    std::unique_ptr<TableWatch> watch_;
    std::unique_ptr<EventCommand> command_;
    QString commandText_;
    std::unique_ptr<Notifier> notifier_;
    NoticeGatherer* notices_;
    HistoryPane* pane_;
    QCheckBox* notificationsBox_;
    QString notice_;
    const InventoryWatch* inventory_ = nullptr;
};

// "Stage-Box-1 (10.0.0.5)", or the address alone for a device without a name.
QString noticeName(const DeviceRow& row);

// The table's row of `device`: the row of its address and protocol with its
// host name and Extra Info, else with its MAC address, else the first; -1 when
// the table has none.
int findDeviceRow(const DeviceTable& table, const ListedDevice& device);
