#pragma once
// A platform error during a scan start, with the message to show the user,
// and the messages the scan engine words itself.

#include <QString>

#include <stdexcept>

class ScanError : public std::runtime_error {
public:
    explicit ScanError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// A scan of every protocol in which some protocols could not listen or send
// their probe; the others go on. The message names each failed protocol and
// why, one a line.
class ProtocolsFailed : public ScanError {
public:
    using ScanError::ScanError;
};

inline const char* const kBindRefused = "Could not bind socket. Address and port are already in use.";
inline const char* const kInvalidMulticastGroup = "The supplied IP address is not a valid multicast address.";
// A scan that failed because no interface could carry it.
inline const char* const kNoInterfaceUp = "No IPv4 network interface is up";
