#pragma once
// Texts from outside (device names, makers from the registry, program names
// from the system) shown in places where Qt takes a text that looks like HTML
// for rich text: tooltips above all, which cannot be told to take plain text.

#include <QString>
#include <QTextDocument>

// A tooltip that shows `text` exactly as it is: escaped, spaces kept, and
// marked as rich text so the escapes are read. The empty text stays empty (no
// tooltip).
inline QString plainToolTip(const QString& text) {
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
