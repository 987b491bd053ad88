#pragma once
// An editable drop-down: a text field above an unsorted list, with type-ahead
// completion from the list. The selected index follows the text: a text that is
// not one of the entries leaves no entry selected (currentIndex() is -1) while
// the typed text stays in the field. An entry chosen otherwise than by typing
// shows from its start, so a text longer than the field shows its beginning.

#include <QComboBox>

class EditableComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit EditableComboBox(QWidget* parent = nullptr);

signals:
    // The user changed the text or picked an entry; the selected index is
    // already up to date. Setting the index from code raises nothing.
    void changed();

private:
    void followText(const QString& text);
    bool followingText_ = false;
};
