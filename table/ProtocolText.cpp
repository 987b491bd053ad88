#include "table/ProtocolText.h"

std::optional<ScanChoice> protocolFromText(const QString& text) {
    const int last = ScanChoice::all().index();
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= QChar(u'0' + last)) return ScanChoice::fromIndex(text[0].unicode() - u'0');
    if (text.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) return ScanChoice::all();
    for (int index = 0; index <= last; ++index)
        if (text.compare(protocolLabel(index), Qt::CaseInsensitive) == 0) return ScanChoice::fromIndex(index);
    return std::nullopt;
}
