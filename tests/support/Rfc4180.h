#pragma once
// A strict RFC 4180 reader for tests: CR LF ends every record, a quoted field
// may hold anything with its quotes doubled, an unquoted field holds no quote,
// CR or LF. Anything else fails the calling test.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

inline std::vector<QStringList> readCsv(const QString& text) {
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
                    ADD_FAILURE() << "unterminated quoted field";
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
                    ADD_FAILURE() << "quote or LF in an unquoted field at " << i;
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
        ADD_FAILURE() << "record not ended by CR LF at " << i;
        return records;
    }
    EXPECT_TRUE(record.isEmpty()) << "last record without CR LF";
    return records;
}
