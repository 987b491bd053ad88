#pragma once
// The main window's controls as designed: each one made, named, given its font
// and placed at its designed rectangle with its anchors, in tab order. What
// the controls do is wired by the window that owns them.

#include <QSize>

class EditableComboBox;
class QAbstractItemModel;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;
class QWidget;

struct MainWindowControls {
    // Designed client size at 96 pixels per inch, and the window's with the
    // filter, status line and export below the designed controls.
    static constexpr QSize DesignSize{784, 277};
    static constexpr QSize WindowSize{784, 277 + 48};

    // Builds every control as a child of `window`, gives the window its
    // caption, font and colours and its designed size. The device list shows
    // `list`; the "Keep discovering" tooltip names `rediscoverIntervalMs`.
    MainWindowControls(QWidget& window, QAbstractItemModel& list, int rediscoverIntervalMs);

    // The device list's columns keep the widths they have now (its header
    // restored, say) as their own when the window's width changes.
    static void adoptColumnWidths(QTreeView* list);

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
    QCheckBox* keepDiscoveringBox;

    QMenu* rowMenu;
    QAction* openRowAction;
    QAction* openSshConsoleAction;
    QAction* copyHostNameAction;
    QAction* copyMacAction;
    QAction* copyExtraInfoAction;
    QAction* goToUpdateAction;
    QAction* copyIPAction;
    QAction* copyRowAction;

    // Below the designed controls: the filter, the status line with its hint,
    // and the export.
    QLineEdit* filterEdit;
    QLabel* statusLabel;
    QLabel* hintLabel;
    QPushButton* exportButton;
};
