/*
 * Turns fields into CSV text and reads such text back in one forward pass. On the way out each
 * field may first get the apostrophe guard, then the quoting, and the record is joined last. The
 * reader undoes the quoting but keeps a guard apostrophe, so only records written as Exact give
 * back the original texts. It stops at the first error and then returns none of the records read
 * before it.
 */
#include "table/Csv.h"

#include <algorithm>
#include <utility>

QString csvField(const QString& text) {
    const bool quoted = std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t unit = c.unicode();
        return unit == kCsvSeparator || unit == kCsvQuote || unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    });
    if (!quoted) return text;
    QString inner = text;
    inner.replace(QChar(kCsvQuote), QString(2, QChar(kCsvQuote)));
    return QChar(kCsvQuote) + inner + QChar(kCsvQuote);
}

QString spreadsheetSafeText(const QString& text) {
    static constexpr char16_t kFormulaStarts[] = {u'=', u'+', u'-', u'@', u'\t', u'\r'};
    if (text.isEmpty() || !std::ranges::count(kFormulaStarts, text.front().unicode())) return text;
    return QLatin1Char('\'') + text;
}

QString csvRecord(const QStringList& fields, CsvCells cells) {
    QStringList written;
    for (const QString& field : fields)
        written << csvField(cells == CsvCells::SpreadsheetSafe ? spreadsheetSafeText(field) : field);
    return written.join(QChar(kCsvSeparator)) + QStringLiteral("\r\n");
}

std::variant<std::vector<CsvRecord>, TableReadError> readCsvRecords(const QString& text) {
    std::vector<CsvRecord> records;
    CsvRecord record;
    QString field;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // A carriage return counts only with a line feed after it. The end of the text counts too, so
    // callers test this before they read text[i].
    const auto atRecordEnd = [&] { return i >= n || text[i] == u'\n' || (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n'); };
    while (i < n) {
        record.line = line;
        if (atRecordEnd()) {  // a blank line
            i += text[i] == u'\r' ? 2 : 1;
            ++line;
            continue;
        }
        for (;;) {
            if (i < n && text[i] == kCsvQuote) {
                // Kept because line moves on with each line feed inside the quotes; the error
                // names where the quote opened.
                const int opened = line;
                for (++i;; ++i) {
                    if (i >= n) return TableReadError{opened, QStringLiteral("a quoted field is not closed")};
                    if (text[i] == kCsvQuote) {
                        if (i + 1 < n && text[i + 1] == kCsvQuote) {
                            field += kCsvQuote;
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == u'\n') ++line;
                    field += text[i];
                }
                if (!atRecordEnd() && text[i] != kCsvSeparator)
                    return TableReadError{line, QStringLiteral("text after a closing quote")};
            } else {
                while (!atRecordEnd() && text[i] != kCsvSeparator) {
                    if (text[i] == kCsvQuote) return TableReadError{line, QStringLiteral("a quote inside an unquoted field")};
                    if (text[i] == u'\r') return TableReadError{line, QStringLiteral("a carriage return outside quotes")};
                    field += text[i++];
                }
            }
            // After a trailing separator the loop runs once more and adds an empty field: "a," at
            // the end of the text gives two fields.
            record.fields << std::exchange(field, QString());
            if (atRecordEnd()) break;
            ++i;  // the separator
        }
        records.push_back(std::exchange(record, CsvRecord()));
        // The last record may lack its line ending.
        if (i < n) {
            i += text[i] == u'\r' ? 2 : 1;
            ++line;
        }
    }
    return records;
}
