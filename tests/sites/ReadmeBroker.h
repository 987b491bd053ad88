#pragma once
// The README's broker, as a test sets it up in a lab namespace: the README's
// configuration and access list exactly as the README shows them, at the
// paths they name under /etc/mosquitto of the namespace, with a password for
// every user the access list names and the certificate the configuration
// names, issued by the test's own authority.

#include "Broker.h"
#include "ReadmeBlocks.h"

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace readme {

inline const char* const kConfiguration = "# /etc/mosquitto/conf.d/lumivesta.conf";
inline const char* const kAccessList = "# /etc/mosquitto/lumivesta.acl";

// "/etc/mosquitto/x" -> "mosquitto/x", as Lab::writeEtcFile takes it.
inline std::string underEtc(const std::string& path) {
    if (path.rfind("/etc/", 0) != 0) throw lab::LabError("not under /etc: " + path);
    return path.substr(5);
}

// The value of the one line "KEYWORD VALUE" of a block.
inline std::string single(const std::string& block, const std::string& keyword) {
    const std::vector<std::string> found = values(block, keyword);
    if (found.size() != 1) throw lab::LabError("expected one " + keyword + " line in:\n" + block);
    return found.front();
}

class ReadmeBrokerFiles {
public:
    ReadmeBrokerFiles(lab::Lab& lab, std::string ns, broker::CertificateAuthority& authority)
        : lab_(lab), ns_(std::move(ns)), authority_(authority) {}

    // The broker's certificate is valid for `addresses` and `dnsName`.
    void install(const std::vector<std::string>& addresses, const std::string& dnsName,
                 const std::string& accessListAddition = {}) {
        const std::string configuration = block(kConfiguration);
        const std::string accessList = block(kAccessList) + accessListAddition;
        put(kConfiguration + 2, configuration);
        put(single(configuration, "acl_file"), accessList);
        const broker::CertificateAuthority::Issued server = authority_.issueServer(ns_, addresses, {dnsName});
        put(single(configuration, "certfile"), broker::readFile(server.certificateFile));
        put(single(configuration, "keyfile"), broker::readFile(server.keyFile));
        const std::string passwordFile = scratch_.write("passwords", "");
        for (const std::string& user : values(accessList, "user")) {
            passwords_[user] = "pw-" + user + "-" + std::to_string(::getpid());
            lab::run({"mosquitto_passwd", "-b", passwordFile, user, passwords_[user]});
        }
        put(single(configuration, "password_file"), broker::readFile(passwordFile));
    }
    // Writes `content` at `path` ("/etc/..." or the README's "# /etc/... (...)" line).
    void put(const std::string& path, const std::string& content) {
        lab_.writeEtcFile(ns_, underEtc(path.substr(0, path.find(' '))), content);
    }
    const std::string& password(const std::string& user) const { return passwords_.at(user); }
    // A file with the password of `user` on its first line, for --password-file.
    std::string passwordFile(const std::string& user) const {
        return scratch_.write("password-" + user, password(user) + "\n");
    }

private:
    lab::Lab& lab_;
    std::string ns_;
    broker::CertificateAuthority& authority_;
    broker::TemporaryFolder scratch_;
    std::map<std::string, std::string> passwords_;
};

// The harness's own lines (user root, its store and log), then exactly what
// Debian's mosquitto.conf includes: the folder conf.d.
inline broker::BrokerOptions readmeBroker(lab::Lab& lab, const std::string& ns, const std::string& address,
                                          broker::CertificateAuthority& authority) {
    return {.lab = &lab, .ns = ns, .address = address, .authority = &authority,
            .configuration = "include_dir /etc/mosquitto/conf.d"};
}

}  // namespace readme
