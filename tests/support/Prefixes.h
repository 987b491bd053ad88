#pragma once
// Truncation sweeps: every prefix of a datagram, each in a heap buffer of
// exactly its length, so a sanitizer reports any read past the payload (a
// QByteArray copy would carry a terminating zero that hides it).

#include <QByteArray>

#include <cstring>
#include <memory>

template <class Body>
void forEachPrefix(const QByteArray& full, Body&& body) {
    for (qsizetype length = 0; length <= full.size(); ++length) {
        const std::unique_ptr<char[]> buffer(new char[std::size_t(length)]);
        if (length > 0) std::memcpy(buffer.get(), full.constData(), std::size_t(length));
        body(length, QByteArray::fromRawData(buffer.get(), length));
    }
}
