#include "ui/WindowEvents.h"

#include "table/DeviceTable.h"
#include "table/InventoryWatch.h"
#include "ui/AnchorLayout.h"
#include "ui/DesktopNotifier.h"
#include "ui/HistoryPane.h"
#include "ui/MainWindowControls.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QPushButton>
#include <QSettings>
#include <QTime>

namespace {

const QString kCommandSetting = QStringLiteral("events/onEventCommand");


// Makes the desktop's notifier at the first notice, not at start-up: asking
// the session bus takes time the window's opening should not wait for.
class NotifierOnFirstUse : public Notifier {
public:
    explicit NotifierOnFirstUse(std::function<std::unique_ptr<Notifier>()> make) : make_(std::move(make)) {}
    void notify(const QString& summary, const QString& body) override {
        if (!notifier_) notifier_ = make_();
        notifier_->notify(summary, body);
    }

private:
    std::function<std::unique_ptr<Notifier>()> make_;
    std::unique_ptr<Notifier> notifier_;
};

NoticeGatherer::Clock steadyClock() {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Past the least gap from the start, so the first notice goes at once.
    return [clock] { return clock->elapsed() + NoticeGatherer::kLeastGapMs; };
}

}  // namespace

QString noticeName(const DeviceRow& row) {
    constexpr qsizetype kLongestName = 64;
    QString name = row.hostName.simplified().left(kLongestName);
    return name.isEmpty() ? row.ip : QStringLiteral("%1 (%2)").arg(name, row.ip);
}

int findDeviceRow(const DeviceTable& table, const ListedDevice& device) {
    const DeviceRow& wanted = device.row;
    const int first = table.findRowByIP(wanted.ip);
    int found = -1;
    for (int position = std::max(first, 0); first >= 0 && position < table.count(); ++position) {
        const DeviceRow& row = table.rowAt(position);
        if (row.ip != wanted.ip) break;
        if (row.protocol != wanted.protocol) continue;
        if (row.hostName == wanted.hostName && row.extraInfo == wanted.extraInfo) return position;
        if (found < 0 || (row.macAddress == wanted.macAddress && !row.macAddress.isEmpty())) found = position;
    }
    return found;
}

WindowEvents::WindowEvents(DeviceTable& table, QWidget& window, const MainWindowControls& controls,
                           std::function<int()> scannedProtocol, WindowEventsDependencies dependencies)
    : QObject(&window), deps_(std::move(dependencies)), history_(new EventHistory(deps_.historyCapacity, this)) {
    TableWatch::Sources sources;
    sources.protocolOf = [scannedProtocol](const DeviceRow& row) { return row.protocol >= 0 ? row.protocol : scannedProtocol(); };
    sources.interfaceOf = [](const DeviceRow& row) { return row.interfaceAddress; };
    // "Discover..." empties the list for a new scan: no device went away.
    sources.reportClear = false;
    if (deps_.now) sources.now = deps_.now;
    watch_ = std::make_unique<TableWatch>(table, sources, [this](const DeviceChange& change) { record(change); });
    connect(&table, &DeviceTable::rowConfirmed, watch_.get(), &TableWatch::rowHeard);

    auto makeNotifier = deps_.makeNotifier ? deps_.makeNotifier : [&window] { return createDesktopNotifier(&window); };
    notifier_ = std::make_unique<NotifierOnFirstUse>(std::move(makeNotifier));
    notices_ = new NoticeGatherer(*notifier_, deps_.clock ? deps_.clock : steadyClock(), this);

    notificationsBox_ = new QCheckBox(QStringLiteral("Notifications"), &window);
    notificationsBox_->setObjectName(QStringLiteral("Notifications"));
    notificationsBox_->setToolTip(QStringLiteral("A desktop notice when an expected device goes missing or comes back, "
                                                 "or a device not in the inventory appears; at most one in %1 seconds")
                                      .arg(NoticeGatherer::kLeastGapMs / 1000));
    connect(notificationsBox_, &QCheckBox::toggled, notices_, &NoticeGatherer::setEnabled);
    QCheckBox* keepDiscovering = controls.keepDiscoveringBox;
    notificationsBox_->setFont(keepDiscovering->font());
    auto& layout = static_cast<AnchorLayout&>(*window.layout());
    const QRect beside = layout.designedRect(keepDiscovering);
    layout.addWidget(notificationsBox_, beside.translated(0, -(beside.height() + 4)), Qt::LeftEdge | Qt::TopEdge);
    QWidget::setTabOrder(keepDiscovering, notificationsBox_);

    pane_ = new HistoryPane(*history_, window, layout, deps_.chooseHistoryFile);
    pane_->setListFont(controls.deviceList->font());
    // View > History: the window has no menu bar (its designed controls start
    // at its top), so its View menu opens from a button in the title band.
    auto* viewButton = new QToolButton(&window);
    viewButton->setObjectName(QStringLiteral("ViewMenu"));
    viewButton->setText(QStringLiteral("View"));
    viewButton->setFont(keepDiscovering->font());
    viewButton->setPopupMode(QToolButton::InstantPopup);
    viewButton->setFocusPolicy(Qt::NoFocus);
    auto* viewMenu = new QMenu(viewButton);
    viewMenu->setObjectName(QStringLiteral("View"));
    viewMenu->addAction(pane_->toggleAction());
    viewButton->setMenu(viewMenu);
    layout.addWidget(viewButton, {8, 12, 56, 23}, Qt::LeftEdge | Qt::TopEdge);
    connect(pane_, &HistoryPane::deviceChosen, this, &WindowEvents::deviceChosen);
    auto* commandButton = new QPushButton(QStringLiteral("On each event..."), pane_);
    commandButton->setObjectName(QStringLiteral("OnEventCommand"));
    commandButton->setToolTip(QStringLiteral("A program to run on each event, with the event as a JSON line on its input"));
    pane_->addToBar(commandButton);
    connect(commandButton, &QPushButton::clicked, this, &WindowEvents::askForCommand);

    if (deps_.openSettings) setEventCommand(deps_.openSettings()->value(kCommandSetting).toString());
}

WindowEvents::~WindowEvents() = default;

void WindowEvents::startRound() { watch_->startRound(); }

void WindowEvents::setRoundsBeforeGone(int rounds) { watch_->setRoundsBeforeGone(rounds); }

void WindowEvents::setEventCommand(const QString& command) {
    commandText_ = command.trimmed();
    command_ = std::make_unique<EventCommand>(commandText_, deps_.commandLimits);
    connect(command_.get(), &EventCommand::failed, this, [this](const QString& message) {
        // The latest failure stays said, with its time, until another.
        notice_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + message;
        emit noticeChanged(message);
    });
    notice_.clear();
    emit noticeChanged(notice_);
}

void WindowEvents::askForCommand() {
    bool accepted = false;
    const QString command = QInputDialog::getText(
        pane_->window(), QStringLiteral("On each event"),
        QStringLiteral("Program to run on each event, with its arguments (no shell; the event comes as a JSON line on "
                       "its standard input; empty for none):"),
        QLineEdit::Normal, commandText_, &accepted);
    if (!accepted) return;
    setEventCommand(command);
    if (deps_.openSettings) deps_.openSettings()->setValue(kCommandSetting, commandText_);
}

void WindowEvents::followInventory(const InventoryWatch& inventory) {
    inventory_ = &inventory;
    connect(&inventory, &InventoryWatch::noticed, this, [this](const QList<InventoryNotice>& notices) {
        for (const InventoryNotice& notice : notices) {
            const NoticeKind kind = notice.event == InventoryEvent::WentMissing ? NoticeKind::Missing
                                    : notice.event == InventoryEvent::CameBack  ? NoticeKind::Back
                                                                                : NoticeKind::New;
            notices_->add(kind, noticeName(notice.device.row));
        }
    });
}

void WindowEvents::record(const DeviceChange& change) {
    // Rows from a broker will name their site here; local rows have none.
    history_->append(change);
    if (command_->isSet()) command_->run(eventLine(change));
    if (inventory_ && inventory_->hasInventory()) return;
    switch (change.event) {
    case DeviceEvent::Gone: notices_->add(NoticeKind::Missing, noticeName(change.device.device.row)); break;
    case DeviceEvent::Back: notices_->add(NoticeKind::Back, noticeName(change.device.device.row)); break;
    default: break;
    }
}
