/*
 * Formats the scanner's output and its status texts. formatOutput() picks the writer: CSV and JSON
 * go to the shared ones, while a table is gathered as lists of cells and laid out by
 * alignedTable(). The layout rests on terminalWidth(), which counts terminal columns instead of
 * characters, so that East Asian names and combining accents don't push later columns out of line.
 * The functions keep no state between calls.
 */
#include "tools/cli/OutputFormat.h"

#include "core/VisibleText.h"
#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "table/TableWriters.h"

#include <algorithm>
#include <array>

namespace {

// Both ends of a range belong to it: U+115F is wide and U+1160 is not.
bool isWide(char32_t c) {
    struct Range { char32_t first, last; };
    static constexpr std::array<Range, 13> wide{{
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x1F300, 0x1FAFF}, {0x20000, 0x3FFFD},
    }};
    return std::any_of(wide.begin(), wide.end(), [c](Range r) { return c >= r.first && c <= r.last; });
}

}  // namespace

int terminalWidth(const QString& text) {
    int width = 0;
    // toUcs4() joins surrogate pairs, so U+1F600 is seen once and counts two; "e" followed by
    // U+0301 counts one, as the mark is skipped.
    for (char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format)
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

// Two passes: no line can be padded before the widest cell of each column is known. Lines may
// differ in length; a short one just ends early.
QString alignedTable(const std::vector<QStringList>& lines) {
    std::vector<int> widths;
    for (const QStringList& cells : lines) {
        widths.resize(std::max(widths.size(), static_cast<std::size_t>(cells.size())));
        for (qsizetype column = 0; column < cells.size(); ++column)
            widths[column] = std::max(widths[column], terminalWidth(escapeControlCharacters(cells[column])));
    }
    QString out;
    for (const QStringList& cells : lines) {
        QString line;
        for (qsizetype column = 0; column < cells.size(); ++column) {
            // Must be the same escaped text that was measured above: escaping can lengthen a cell,
            // and a cell wider than its column would make the padding negative.
            const QString cell = escapeControlCharacters(cells[column]);
            if (column > 0) line += u"  ";
            line += cell;
            // In a column of width 6, a cell of two wide characters takes 4 and is followed by two
            // blanks.
            line += QString(widths[column] - terminalWidth(cell), u' ');
        }
        while (line.endsWith(u' ')) line.chop(1);
        out += line + u'\n';
    }
    return out;
}

QString formatTable(const std::vector<DeviceRow>& rows, bool withProtocol, const ExtraColumns& extra) {
    std::vector<QStringList> lines{columnCaptions(withProtocol) << extra.captions};
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const DeviceRow& row = rows[position];
        lines.push_back({row.ip, row.hostName, row.macAddress, row.extraInfo});
        if (withProtocol) lines.back() << listedProtocolLabel(row.protocol);
        if (extra.cells) lines.back() << extra.cells(position);
    }
    return alignedTable(lines);
}

QByteArray formatOutput(OutputFormat format, ScanChoice choice, const QString& interfaceAddress,
                        const std::vector<DeviceRow>& rows, CsvCells cells, const ExtraColumns& extra) {
    const bool withProtocol = choice.isAll();
    switch (format) {
    case OutputFormat::Csv: return formatCsv(rows, withProtocol, cells, extra).toUtf8();
    case OutputFormat::Json: return formatJson(choice.index(), choice.label(), interfaceAddress, rows, extra);
    case OutputFormat::Table: break;
    }
    return formatTable(rows, withProtocol, extra).toUtf8();
}

QString listeningLine(const QString& protocolLabel, const ScanStatus& state, std::optional<double> seconds) {
    const QString duration = seconds ? QStringLiteral("for %1 s").arg(*seconds) : QStringLiteral("until stopped");
    QString where;
    // The first match wins, and a count of 0 still takes this branch; a negative one leaves it to
    // the endpoint, then to the multicast receiver.
    if (state.protocolsListening >= 0) {
        where = QStringLiteral("listening on every protocol's port %1").arg(duration);
    } else if (state.endpointOpen) {
        // The address and the duration go in through one arg() call, so a % in the address, as in
        // an IPv6 scope, is not taken for a marker.
        const QString address = state.bindAddress.isEmpty() ? QStringLiteral("every address")
                                                            : QStringLiteral("address ") + state.bindAddress;
        where = QStringLiteral("listening on UDP port %1 of %2 %3").arg(state.endpointPort).arg(address, duration);
    } else if (state.multicastOpen) {
        where = QStringLiteral("listening on UDP port %1, group %2, %3")
                    .arg(state.multicastPort)
                    .arg(state.group, duration);
    } else {
        where = QStringLiteral("no receiver open");
    }
    return escapeControlCharacters(protocolLabel) + QStringLiteral(": ") + where;
}

QString progressLine(qint64 datagrams, int rows, qint64 kernelDrops) {
    const auto count = [](qint64 n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    QString line = count(datagrams, "datagram", "datagrams") + QStringLiteral(", ") + count(rows, "row", "rows");
    if (kernelDrops > 0) line += QStringLiteral(", ") + count(kernelDrops, "dropped by the system", "dropped by the system");
    return line;
}
