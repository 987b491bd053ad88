#include "ui/RowFilter.h"

#include "protocols/Catalogue.h"

void RowFilter::setText(const QString& text) {
    text_ = text;
    matcher_.setPattern(text);
    // The list writes MAC addresses with hyphens; one typed with colons finds them.
    macMatcher_.setPattern(text.contains(u':') ? QString(text).replace(u':', u'-') : QString());
}

bool RowFilter::accepts(const DeviceRow& row, int protocol) const {
    if (text_.isEmpty()) return true;
    for (const QString* text : {&row.ip, &row.hostName, &row.macAddress, &row.extraInfo, &row.site})
        if (matcher_.indexIn(*text) >= 0) return true;
    if (!macMatcher_.pattern().isEmpty() && macMatcher_.indexIn(row.macAddress) >= 0) return true;
    // The label is read where the catalogue keeps it: no text is made per row.
    return isProtocolIndex(protocol) && matcher_.indexIn(QStringView(protocolRecord(protocol).label)) >= 0;
}
