#pragma once
// The history pane: every event of the device table with its time, docked
// below the list (View > History, Ctrl+H), filtered by the list's filter text.
// A double click on an event asks for its device's row in the list; its
// export writes the events shown as JSON Lines (the lines --watch writes) or
// CSV. Its place (shown or hidden, its height) is saved and restored whole.

#include "events/EventHistory.h"
#include "ui/ListExport.h"
#include "ui/RowFilter.h"

#include <QFont>
#include <QList>
#include <QSortFilterProxyModel>
#include <QWidget>

class AnchorLayout;
class QAction;
class QLabel;
class QPushButton;
class QTreeView;

// The events whose device the filter keeps.
class HistoryFilter : public QSortFilterProxyModel {
public:
    explicit HistoryFilter(EventHistory& history, QObject* parent = nullptr);
    void setFilterText(const QString& text);
    const HistoryEntry& entryAt(int row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    EventHistory& history_;
    RowFilter filter_;
};

inline constexpr char kJsonLinesExportType[] = "JSON Lines (*.jsonl)";

class HistoryPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 180;
    static constexpr int kLeastHeight = 80;

    // Docks the pane below the designed controls of `window`, whose layout is
    // `layout`; hidden until shown. `chooseFile` asks where to export.
    HistoryPane(EventHistory& history, QWidget& window, AnchorLayout& layout, ExportFileChooser chooseFile);

    // View > History: checked while the pane is shown.
    QAction* toggleAction() const { return toggle_; }
    void setShown(bool shown);
    bool isShown() const { return !isHidden(); }
    void setPaneHeight(int height);
    int paneHeight() const;

    QByteArray saveState() const;
    bool restoreState(const QByteArray& state);

    void setFilterText(const QString& text);
    HistoryFilter& filter() { return *filter_; }
    // The list of events (made on first use, as the pane's other controls).
    QTreeView* view();
    // The font of the list of events: the device list's.
    void setListFont(const QFont& font);
    // "1,234 events", with ", 56 older ones dropped" once the bound was reached.
    QString countText() const;

    void exportShown();
    // Puts `control` in the pane's bar, before its "Hide" (once the bar is made).
    void addToBar(QWidget* control);

signals:
    // A double click on an event of this device.
    void deviceChosen(const ListedDevice& device);

private:
    void makeControls();
    void refreshCount();

    EventHistory& history_;
    QWidget& window_;
    AnchorLayout& layout_;
    ExportFileChooser chooseFile_;
    HistoryFilter* filter_;
    QAction* toggle_;
    QFont listFont_;
    QList<QWidget*> barControls_;
    QTreeView* view_ = nullptr;
    QLabel* countLabel_ = nullptr;
    class QHBoxLayout* bar_ = nullptr;
};
