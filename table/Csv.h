#pragma once
// RFC 4180 both ways: the fields and records the table's writers put out, and
// the reader of such records. One quoting rule for both: a field is quoted
// when it holds the separator, the quote or a control character, and a quote
// inside it is doubled.

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

inline constexpr char16_t kCsvSeparator = u',';
inline constexpr char16_t kCsvQuote = u'"';

// One CSV field: quoted (with inner quotes doubled) when the text holds a
// comma, a quote or any control character, else as it is.
QString csvField(const QString& text);

// A spreadsheet opening a CSV file takes a cell that begins with =, +, -, @,
// a tab or a carriage return for a formula, which device texts from the
// network must never become. The text with an apostrophe before it when it
// begins so (as OWASP recommends against CSV injection), else unchanged.
QString spreadsheetSafeText(const QString& text);

// Exact keeps every text as it came; SpreadsheetSafe passes each one through
// spreadsheetSafeText first.
enum class CsvCells { Exact, SpreadsheetSafe };

// One CSV record of `fields`, ended by CR LF.
QString csvRecord(const QStringList& fields, CsvCells cells = CsvCells::Exact);

// A record read, with the line it starts on (from 1).
struct CsvRecord {
    QStringList fields;
    int line = 0;
};

// What is wrong with a file read, and the line it is on (from 1).
struct TableReadError {
    int line = 1;
    QString message;
};

// The records of `text`. CR LF or a lone LF ends a record; blank lines are
// skipped. A quoted field may hold line breaks; a carriage return outside
// quotes, a quote inside an unquoted field, text after a closing quote and an
// unclosed quote are errors.
std::variant<std::vector<CsvRecord>, TableReadError> readCsvRecords(const QString& text);
