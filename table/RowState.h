#pragma once
// What a listed row is to whoever watches the list: present, an expected
// device not heard (missing), new (not in the inventory, or since the user
// last looked), or gone (silent for the rounds that make a row gone).

#include <QString>

enum class RowState { Present, Missing, New, Gone };

// "present", "missing", "new" or "gone", as files and events write it.
inline QString rowStateText(RowState state) {
    switch (state) {
    case RowState::Present: return QStringLiteral("present");
    case RowState::Missing: return QStringLiteral("missing");
    case RowState::New: return QStringLiteral("new");
    case RowState::Gone: return QStringLiteral("gone");
    }
    return {};
}
