#include "table/ProtocolText.h"

#include "protocols/Catalogue.h"

std::optional<ScanChoice> protocolFromText(const QString& text) {
    // An index as plain digits (no sign, space or leading zero), "all", a label or a short name.
    bool isNumber = false;
    const int index = text.toInt(&isNumber);
    if (isNumber) {
        const ScanChoice choice = ScanChoice::fromIndex(index);
        return choice.isListed() && text == QString::number(index) ? std::optional(choice) : std::nullopt;
    }
    if (text.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) return ScanChoice::all();
    for (const int index : kProtocolIndexes) {
        const char* shortName = protocolRecord(index).commandName;
        if (text.compare(protocolLabel(index), Qt::CaseInsensitive) == 0 ||
            (shortName && text.compare(QLatin1String(shortName), Qt::CaseInsensitive) == 0))
            return ScanChoice::fromIndex(index);
    }
    if (text.compare(ScanChoice::all().label(), Qt::CaseInsensitive) == 0) return ScanChoice::all();
    return std::nullopt;
}
