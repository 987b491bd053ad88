#pragma once
// Rows for the writers' tests: two ordinary rows, and a text holding every
// character a decoder can put into a field.

#include "table/DeviceTable.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace samples {

// Every character a decoder can put into a text: the bytes widened to one
// unit each, and a few beyond Latin-1 that mDNS names may carry.
inline QString hostileText() {
    QString text = QStringLiteral("a,b \"q\" \r\n\t\\ end\u2028\u202e\u00e9\u6f22\U0001F3B5");
    for (char16_t c = 1; c < 0x100; ++c) text += QChar(c);
    return text;
}

// The first row says its protocol (Art-Net DMX), when it was last heard and
// through which interface; the second says none of these.
inline std::vector<DeviceRow> sampleRows() {
    return {
        {.ip = QStringLiteral("10.0.0.10"),
         .hostName = QStringLiteral("Stage Box"),
         .macAddress = QStringLiteral("02-0e-3a-0b-c4-ff"),
         .extraInfo = QStringLiteral("Firm:01.0a"),
         .protocol = 6,
         .lastSeenMSecs = QDateTime(QDate(2026, 12, 16), QTime(7, 15, 0, 250), Qt::UTC).toMSecsSinceEpoch(),
         .interfaceAddress = QStringLiteral("10.0.0.1")},
        {QStringLiteral("10.0.0.2"), QStringLiteral("FOH"), QString(), QStringLiteral("Firm: 258, OEM: 255")},
    };
}

}  // namespace samples
