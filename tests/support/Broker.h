#pragma once
// A Mosquitto broker of a test's own, and Mosquitto's own clients against it.
//
//   broker::Broker mqtt({.accounts = {{"north-stage", "pw1"}, {"viewer", "pw2"}},
//                        .acl = "user viewer\ntopic read lumivesta/v1/#\n"});
//   mqtt.url("lumivesta/v1", "viewer")   // "mqtts://viewer@127.0.0.1:PORT/lumivesta/v1"
//   mqtt.authorityFile()                  // the certificate authority, for --cafile
//   broker::Client viewer(mqtt, {"viewer", "pw2"});
//   viewer.publish("lumivesta/v1/x", "payload");         // mosquitto_pub, retained, QoS 1
//   viewer.retained({"lumivesta/v1/#"})                   // mosquitto_sub: what the broker retains there
//   agent.publishRetained(messages)                       // thousands at once, over one connection
//   mqtt.restart(broker::Store::Drop);                    // as if its store were lost
//
// The broker is /usr/sbin/mosquitto (never the system's service) with a
// configuration generated in a temporary folder of its own: TLS from a
// certificate authority made for this broker with the openssl program (a new
// one every run, valid for two days), a password file made with
// mosquitto_passwd, an access list, its store and its log. It runs on this
// machine's loopback on a free port, or in a namespace of a lab on 8883 (1883
// without TLS), reachable at the address given. `user root` keeps it from
// dropping to the user mosquitto, which could not read the private folder.
//
// Clients get their password from a configuration file in their own private
// folder (XDG_CONFIG_HOME), never on their command line.

#include "Lab.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace broker {

using namespace std::chrono_literals;

using lab::TemporaryFolder;

std::string readFile(const std::string& path);

// A certificate authority of its own in `folder` (EC P-256 keys), and the
// certificates it issues there.
class CertificateAuthority {
public:
    explicit CertificateAuthority(std::string folder, const std::string& name = "Lumivesta test authority");
    const std::string& certificateFile() const { return certificate_; }

    struct Issued {
        std::string certificateFile;
        std::string keyFile;
    };
    // A broker's certificate, valid for these IP addresses and DNS names.
    Issued issueServer(const std::string& fileStem, const std::vector<std::string>& addresses,
                       const std::vector<std::string>& dnsNames = {"localhost"});
    // A client's certificate with `commonName` as its subject.
    Issued issueClient(const std::string& fileStem, const std::string& commonName);

private:
    Issued issue(const std::string& fileStem, const std::string& commonName, const std::string& extensions);

    std::string folder_;
    std::string certificate_;
    std::string key_;
    std::string settings_;  // openssl's configuration file with the extension sections
};

struct Account {
    std::string user;
    std::string password;
};

enum class Store { Keep, Drop };

struct BrokerOptions {
    // Where it runs: this machine's loopback when `lab` is null, else in the
    // lab's namespace `ns`, listening on all its addresses.
    lab::Lab* lab = nullptr;
    std::string ns{};
    // The address clients use; the server certificate names it, 127.0.0.1,
    // localhost and `alsoAddresses`.
    std::string address = "127.0.0.1";
    std::vector<std::string> alsoAddresses{};
    int port = 0;                       // 0: 8883 (1883) in a namespace, a free port on loopback
    bool tls = true;
    bool clientCertificates = false;    // every client must show a certificate of the authority
    std::vector<Account> accounts{};    // none: anonymous clients are let in
    std::string acl{};                  // the access list's text; empty: everybody may do everything
    bool persistence = true;            // retained messages kept in a store across a stop
    // The certificate authority clients check the broker against; null: one of
    // its own, made in its folder.
    CertificateAuthority* authority = nullptr;
    std::string extra{};                // more lines of configuration, e.g. "max_queued_messages 200000"
    // When set, the listener and security part as is, in place of the one made
    // from the options above (e.g. "include_dir /etc/mosquitto/conf.d" for files
    // a test put under /etc of the namespace); url() still uses address and port.
    std::string configuration{};
};

class Broker {
public:
    // Starts it and returns once it listens; throws lab::LabError with its log otherwise.
    explicit Broker(BrokerOptions options);
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // "mqtts://[USER@]ADDRESS:PORT/PREFIX" (mqtt:// without TLS).
    std::string url(const std::string& prefix = "lumivesta/v1", const std::string& user = {}) const;
    const std::string& address() const { return options_.address; }
    int port() const { return port_; }
    bool tls() const { return options_.tls; }
    const BrokerOptions& options() const { return options_; }
    CertificateAuthority& authority() { return *authority_; }
    const std::string& authorityFile() const { return authority_->certificateFile(); }


    // SIGTERM (the store is written) and wait; start again; both in turn,
    // dropping the store in between when asked.
    void stop();
    void start();
    void restart(Store store);
    bool running();
    std::string log() const;

private:
    void writeConfiguration();
    std::string securityConfiguration();

    BrokerOptions options_;
    TemporaryFolder folder_;
    std::string logFile_;
    std::unique_ptr<CertificateAuthority> ownAuthority_;
    CertificateAuthority* authority_ = nullptr;
    int port_ = 0;
    std::unique_ptr<lab::Process> process_;
};

struct Login {
    std::string user{};
    std::string password{};
    std::string certificateFile{};  // a client certificate, with its key
    std::string keyFile{};
    std::string authorityFile{};    // empty: the broker's own authority
};

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
    bool operator==(const Message&) const = default;
};
void PrintTo(const Message& message, std::ostream* out);

struct Outcome {
    int exitCode = -1;       // the client's exit status; -1 when it did not end in time
    std::string output;      // what it wrote (stdout and stderr)
    std::vector<Message> messages;
};

// mosquitto_pub and mosquitto_sub (MQTT 5) logged in as `login`, run in the
// namespace `ns` of the broker's lab (the broker's own when empty) or on loopback.
class Client {
public:
    Client(const Broker& broker, Login login, std::string ns = {});
    ~Client();

    // Publishes once, QoS 1; exit code 0 means the broker acknowledged it
    // (an access list drops a refused message silently: read it back).
    Outcome publish(const std::string& topic, const std::string& payload, bool retain = true) const;
    // Publishes every message retained, QoS 1, over one connection, and
    // returns once the broker acknowledged them all (exit code 0).
    Outcome publishRetained(const std::vector<Message>& messages) const;
    // Publishes an empty retained message: MQTT's deletion of what the topic retains.
    Outcome erase(const std::string& topic) const;
    // Connects with `willTopic` as its will and is killed, so the broker sends the will.
    Outcome dieWithWill(const std::string& willTopic, const std::string& willPayload) const;
    // Subscribes to `filters` and collects what arrives within `wait`, or
    // until `count` messages when count > 0 (retained messages come first).
    Outcome subscribe(const std::vector<std::string>& filters, std::chrono::milliseconds wait = 1000ms,
                      int count = 0) const;
    // The retained messages under `filters`, by topic.
    std::vector<Message> retained(const std::vector<std::string>& filters,
                                  std::chrono::milliseconds wait = 1000ms) const;

private:
    std::vector<std::string> command(const std::string& program) const;
    Outcome run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const;

    const Broker& broker_;
    Login login_;
    std::string ns_;
    TemporaryFolder settings_;  // XDG_CONFIG_HOME with the clients' option files
};

}  // namespace broker
