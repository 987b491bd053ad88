#pragma once
// A failure of a scan start, with the message to show the user and its kind,
// which the window and the command-line scanner act on; and the messages the
// scan engine words itself.

#include "scan/PortHolders.h"

#include <QString>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

class ScanError : public std::runtime_error {
public:
    enum class Kind {
        System,          // a refusal in the system's own words
        PortHeld,        // the port is held by another program that does not share it: port(), holders()
        BindRefused,     // the system refused the bind for another reason
        AddressNotHere,  // the chosen address is on none of this machine's interfaces
        NoInterfaceUp,   // no IPv4 interface is up to carry the scan
        JoinRefused,     // the system refused the group on every interface
        SendRefused,     // a probe could leave through no interface
        InvalidGroup,    // the group is no IPv4 multicast address
        // A scan of every protocol: some protocols failed, the others go on;
        // or every one failed. failures() tells each, in catalogue order.
        ProtocolsFailed,
        EveryProtocolFailed,
    };

    explicit ScanError(const QString& message, Kind kind = Kind::System)
        : std::runtime_error(message.toStdString()), message_(message), kind_(kind) {}

    QString message() const { return message_; }
    Kind kind() const { return kind_; }
    // Of PortHeld: the port, and who holds it where the system tells.
    quint16 port() const { return port_; }
    const std::vector<PortHolder>& holders() const { return holders_; }
    // Of a scan of every protocol: each protocol's failure.
    const std::vector<ScanError>& failures() const { return failures_; }

    // The same failure as another kind (the system's words kept).
    ScanError as(Kind kind) const {
        ScanError error = *this;
        error.kind_ = kind;
        return error;
    }
    // The port a program holds, said in `message`.
    static ScanError portHeld(const QString& message, quint16 port, std::vector<PortHolder> holders) {
        ScanError error(message, Kind::PortHeld);
        error.port_ = port;
        error.holders_ = std::move(holders);
        return error;
    }
    // The failures of a scan of every protocol, said one a line in `message`;
    // no interface up, every protocol's one cause then, is said once.
    static ScanError ofProtocols(const QString& message, bool othersGoOn, std::vector<ScanError> failures) {
        const bool noInterface = !failures.empty() && std::all_of(failures.begin(), failures.end(), [](const ScanError& e) {
            return e.kind_ == Kind::NoInterfaceUp;
        });
        ScanError error(noInterface ? failures.front().message() : message,
                        othersGoOn ? Kind::ProtocolsFailed : Kind::EveryProtocolFailed);
        error.failures_ = std::move(failures);
        return error;
    }
    // The port-held failure among this one and the failures it tells; null for none.
    const ScanError* heldPort() const {
        if (kind_ == Kind::PortHeld) return this;
        for (const ScanError& failure : failures_)
            if (failure.kind_ == Kind::PortHeld) return &failure;
        return nullptr;
    }

private:
    QString message_;
    Kind kind_;
    quint16 port_ = 0;
    std::vector<PortHolder> holders_;
    std::vector<ScanError> failures_;
};

// A scan of every protocol in which some protocols could not listen or send
// their probe; the others go on (ScanError::Kind::ProtocolsFailed).
class ProtocolsFailed : public ScanError {
public:
    explicit ProtocolsFailed(const ScanError& error) : ScanError(error) {}
};

inline const char* const kBindRefused = "Could not bind socket. Address and port are already in use.";
inline const char* const kInvalidMulticastGroup = "The supplied IP address is not a valid multicast address.";
// A scan that failed because no interface could carry it.
inline const char* const kNoInterfaceUp = "No IPv4 network interface is up";

// A failure of a scan that found no interface to use: said in words a user
// understands, with the system's own after it.
inline ScanError noInterfaceUp(const ScanError& system) {
    return ScanError(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kNoInterfaceUp), system.message()),
                     ScanError::Kind::NoInterfaceUp);
}
