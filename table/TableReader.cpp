#include "table/TableReader.h"

#include "table/TableColumns.h"

#include <QStringDecoder>

#include <array>

std::variant<std::vector<ReadDeviceRow>, TableReadError> readTableCsv(const QByteArray& bytes, const ProtocolReader& readProtocol) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        // The line of the first byte that is not UTF-8.
        const QString good = QString::fromUtf8(bytes);
        const qsizetype bad = good.indexOf(QChar(QChar::ReplacementCharacter));
        return TableReadError{1 + static_cast<int>(good.left(bad < 0 ? 0 : bad).count(u'\n')), QStringLiteral("not UTF-8 text")};
    }
    auto read = readCsvRecords(text);
    if (auto* error = std::get_if<TableReadError>(&read)) return *error;
    const std::vector<CsvRecord>& records = std::get<std::vector<CsvRecord>>(read);
    if (records.empty()) return TableReadError{1, QStringLiteral("no header row")};

    const CsvRecord& header = records.front();
    for (qsizetype column = 0; column < header.fields.size(); ++column)
        if (header.fields.indexOf(header.fields[column]) != column)
            return TableReadError{header.line, QStringLiteral("the column \"%1\" appears twice").arg(header.fields[column])};
    std::array<qsizetype, kDeviceFields.size()> columns{};
    for (std::size_t f = 0; f < kDeviceFields.size(); ++f) {
        const QLatin1String caption(kDeviceFields[f].caption);
        columns[f] = header.fields.indexOf(caption);
        if (columns[f] < 0 && kDeviceFields[f].required)
            return TableReadError{header.line, QStringLiteral("the header has no column \"%1\"").arg(caption)};
    }
    const qsizetype protocolColumn = header.fields.indexOf(QLatin1String(kProtocolCaption));
    const qsizetype siteColumn = header.fields.indexOf(QLatin1String(kSiteCaption));

    std::vector<ReadDeviceRow> rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        if (record.fields.size() != header.fields.size())
            return TableReadError{record.line, QStringLiteral("%1 fields where the header has %2")
                                                   .arg(record.fields.size()).arg(header.fields.size())};
        ReadDeviceRow read;
        read.line = record.line;
        for (std::size_t f = 0; f < kDeviceFields.size(); ++f)
            if (columns[f] >= 0) read.row.*kDeviceFields[f].text = record.fields[columns[f]];
        if (read.row.ip.isEmpty()) return TableReadError{record.line, QStringLiteral("the IP is empty")};
        if (siteColumn >= 0) read.site = record.fields[siteColumn];
        if (protocolColumn >= 0) {
            const QString& protocol = record.fields[protocolColumn];
            const std::optional<int> index = readProtocol(protocol);
            if (!index)
                return TableReadError{record.line, QStringLiteral("unknown protocol \"%1\"").arg(protocol)};
            read.protocolIndex = *index;
        }
        rows.push_back(std::move(read));
    }
    return rows;
}
