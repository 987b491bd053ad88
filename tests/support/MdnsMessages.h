#pragma once
// mDNS messages put together record by record, for the cases the encoder of
// a well-formed response does not write (no SRV, an address of another
// host, a query with known answers, names in other cases).

#include "protocols/mDNSMessage.h"

#include <QByteArray>

#include <initializer_list>
#include <string>
#include <string_view>

class MdnsMessage {
public:
    // `flags`: 0x8400 for a response, 0 for a query.
    explicit MdnsMessage(std::uint16_t flags = mdns::kResponse | mdns::kAuthoritative) : flags_(flags) {}

    MdnsMessage& ptr(std::string_view owner, const QByteArray& instance, std::string_view type, std::uint32_t ttl = 4500) {
        return record(mdns::encodeName(owner), mdns::kTypePTR, ttl, mdns::encodeName(instance, type));
    }
    MdnsMessage& srv(const QByteArray& instance, std::string_view type, std::uint16_t port, std::string_view host) {
        QByteArray data;
        for (const std::uint16_t field : {std::uint16_t(0), std::uint16_t(0), port}) appendWord(data, field);
        return record(mdns::encodeName(instance, type), mdns::kTypeSRV, 120, data + mdns::encodeName(host));
    }
    MdnsMessage& txt(const QByteArray& instance, std::string_view type, std::initializer_list<QByteArray> entries) {
        QByteArray data;
        for (const QByteArray& entry : entries) data += char(entry.size()) + entry;
        return record(mdns::encodeName(instance, type), mdns::kTypeTXT, 4500, data.isEmpty() ? QByteArray(1, '\0') : data);
    }
    MdnsMessage& a(std::string_view host, std::uint32_t address) {
        QByteArray data;
        appendWord(data, std::uint16_t(address >> 16));
        appendWord(data, std::uint16_t(address & 0xFFFF));
        return record(mdns::encodeName(host), mdns::kTypeA, 120, data);
    }
    MdnsMessage& record(const QByteArray& owner, std::uint16_t type, std::uint32_t ttl, const QByteArray& data) {
        mdns::putRecord(records_, owner, type, type != mdns::kTypePTR, ttl, data);
        ++count_;
        return *this;
    }

    QByteArray bytes() const {
        QByteArray message;
        for (const std::uint16_t field : {std::uint16_t(0), flags_, std::uint16_t(0), count_, std::uint16_t(0), std::uint16_t(0)})
            appendWord(message, field);
        return message + records_;
    }
    operator QByteArray() const { return bytes(); }

private:
    std::uint16_t flags_;
    std::uint16_t count_ = 0;
    QByteArray records_;
};

// 10.0.0.5, host order.
inline constexpr std::uint32_t k10_0_0_5 = 0x0A000005;
