#include "ui/EditableComboBox.h"

#include <QCompleter>
#include <QLineEdit>
#include <QScopedValueRollback>

EditableComboBox::EditableComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    if (QCompleter* completer = this->completer()) completer->setCompletionMode(QCompleter::InlineCompletion);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
        followText(typed);
        emit changed();
        // Type-ahead completes the text after this signal; once it has, the
        // completed entry is the selected one.
        QMetaObject::invokeMethod(this, [this, typed] {
            const QString shown = lineEdit()->text();
            if (shown == typed) return;
            followText(shown);
            emit changed();
        }, Qt::QueuedConnection);
    });
    connect(this, &QComboBox::activated, this, [this] { emit changed(); });
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!followingText_) lineEdit()->setCursorPosition(0);
    });
}

void EditableComboBox::followText(const QString& text) {
    const int match = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match == currentIndex()) return;
    const QScopedValueRollback following(followingText_, true);
    if (match >= 0) {
        setCurrentIndex(match);
        return;
    }
    // QComboBox empties the field when it loses its entry; the user's text and
    // cursor go back in.
    QLineEdit* edit = lineEdit();
    const int cursor = edit->cursorPosition();
    setCurrentIndex(-1);
    edit->setText(text);
    edit->setCursorPosition(cursor);
}
