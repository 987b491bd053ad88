#pragma once
// The list's filter as one rule for every view of devices (the list, the
// history): a row is kept when its IP, host name, MAC address, Extra Info or
// protocol label contains the filter text, ignoring case; a MAC address typed
// with colons finds the list's hyphens. The empty text keeps every row.

#include <QString>
#include <QStringMatcher>

struct DeviceRow;

class RowFilter {
public:
    void setText(const QString& text);
    QString text() const { return text_; }
    // `protocol` is the row's catalogue index, or -1 when it has none.
    bool accepts(const DeviceRow& row, int protocol) const;

private:
    QString text_;
    // The filter text's search, prepared once for every row it is tried on.
    QStringMatcher matcher_{QString(), Qt::CaseInsensitive};
    QStringMatcher macMatcher_{QString(), Qt::CaseInsensitive};
};
