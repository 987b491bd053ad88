#pragma once
// Where a broker is and how to reach it: the URL a person gives
// (mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...), and the files and the
// password that go with it. A password never comes from the URL or any other
// command-line argument: other users of the machine can read those.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

struct BrokerUrl {
    bool tls = false;
    QString user;  // empty: none
    QString host;  // a name or an address; an IPv6 address without brackets
    std::uint16_t port = 0;
    QString prefix;  // the topic root, "lumivesta/v1" unless the URL names one

    static constexpr std::uint16_t kPlainPort = 1883;
    static constexpr std::uint16_t kTlsPort = 8883;
    static inline const QString kDefaultPrefix = QStringLiteral("lumivesta/v1");

    // "mqtts://user@broker.example:8883/lumivesta/v1": the URL with its port
    // and prefix spelt out, for messages (it holds no secret).
    QString text() const;
    // Whether the host is this machine's loopback (localhost, 127.0.0.0/8, ::1).
    bool isLoopback() const;
};

// The URL, or a one-line reason it cannot be used: another scheme, no host,
// a port outside 1 to 65535, a password in the URL, a query or fragment, or a
// prefix with an empty level or a wildcard (+ or #).
std::variant<BrokerUrl, QString> parseBrokerUrl(const QString& text);

// All that a connection needs beside the URL.
struct BrokerAccess {
    BrokerUrl url;
    QByteArray password;  // empty: none; never written anywhere
    QString caFile;       // mqtts: the certificate authority; empty: the system's
    QString certFile;     // mqtts: a client certificate and its key, or both empty
    QString keyFile;
};

// The password: the first line of `passwordFile` when one is named, else the
// environment variable LUMIVESTA_MQTT_PASSWORD, else none. An error names the
// file and why it could not be read.
std::variant<QByteArray, QString> readBrokerPassword(const QString& passwordFile);

inline constexpr const char* kPasswordVariable = "LUMIVESTA_MQTT_PASSWORD";
