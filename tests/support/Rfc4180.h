#pragma once
// A strict RFC 4180 reader for tests: CR LF ends every record, a quoted field
// may hold anything with its quotes doubled, an unquoted field holds no quote,
// CR or LF. Anything else is a fault.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

// The records of `text`; at the first fault, what was read before it, with
// the fault in `fault`.
inline std::vector<QStringList> parseStrictCsv(const QString& text, QString& fault) {
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= n) {
                    fault = QStringLiteral("unterminated quoted field");
                    return records;
                }
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < n && text[i] != u',' && text[i] != u'\r') {
                if (text[i] == u'"' || text[i] == u'\n') {
                    fault = QStringLiteral("quote or LF in an unquoted field at %1").arg(i);
                    return records;
                }
                field += text[i++];
            }
        }
        record << field;
        field.clear();
        if (i < n && text[i] == u',') {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') {
            i += 2;
            records.push_back(record);
            record.clear();
            continue;
        }
        fault = QStringLiteral("record not ended by CR LF at %1").arg(i);
        return records;
    }
    if (!record.isEmpty()) fault = QStringLiteral("last record without CR LF");
    return records;
}

// parseStrictCsv in a GoogleTest: a fault fails the calling test.
inline std::vector<QStringList> readCsv(const QString& text) {
    QString fault;
    std::vector<QStringList> records = parseStrictCsv(text, fault);
    if (!fault.isEmpty()) ADD_FAILURE() << fault.toStdString();
    return records;
}
