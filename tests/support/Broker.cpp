/*
 * Runs a private mosquitto process and drives command-line clients against it. The Broker
 * constructor settles the port and the certificate authority, writes the configuration into its
 * temporary folder, then launches the process and polls its log until it reports running. That
 * configuration is written once, so a later stop, start or restart reuses the same port,
 * certificate and accounts. A Client holds a reference to its Broker, which must outlive it, and
 * builds a command line from the broker's options and its own login. The output is parsed back
 * into an Outcome, where the lines a subscription prints become messages and the rest stays text.
 */
#include "Broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace broker {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kMosquitto = "/usr/sbin/mosquitto";

// openssl's settings for the authority's own certificate; the subject comes from -subj.
const char* const kOpensslSettings = R"([req]
distinguished_name = subject
prompt = no
[subject]
CN = unnamed
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
)";

// Shared by the authority's self-signed certificate and by each request in issue(), so every key
// is made by the same openssl call that first uses it. -noenc leaves the key file without a
// passphrase, since nobody is there to type one.
std::vector<std::string> newKey(const std::string& keyFile) {
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc", "-keyout", keyFile};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Port 0 in the zeroed address asks the kernel for a free port, and getsockname tells which one it
// chose. The socket is closed before returning, so that mosquitto can bind the port itself.
int freeLoopbackPort() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw lab::LabError("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The outcome is kept in a flag rather than thrown at once, so the socket is closed on failure
    // too.
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(s);
    if (!bound) throw lab::LabError("no free port on loopback");
    return ntohs(address.sin_port);
}

// Takes two digits per byte: "6869" gives 0x68 and 0x69, which is "hi". Empty text gives an empty
// string, and a last unpaired digit is ignored.
std::string hexDecoded(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

// ---- files ----

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw lab::LabError("cannot read " + path);
    std::ostringstream text;
    // With an empty file this sets the stream's fail bit, which does no harm: str() still returns
    // an empty string.
    text << in.rdbuf();
    return text.str();
}

// ---- CertificateAuthority ----

CertificateAuthority::CertificateAuthority(std::string folder, const std::string& name)
    : folder_(std::move(folder)), certificate_(folder_ + "/authority.crt"), key_(folder_ + "/authority.key"),
      settings_(folder_ + "/openssl.cnf") {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before openssl reads it.
    std::ofstream(settings_) << kOpensslSettings;
    // -x509 makes openssl write a self-signed certificate instead of a request, and -extensions
    // picks the [authority] section that marks it as an authority allowed to sign others.
    lab::run(joined({"openssl", "req", "-x509", "-config", settings_, "-extensions", "authority", "-days", "2",
                     "-subj", "/CN=" + name, "-out", certificate_},
                    newKey(key_)));
}

CertificateAuthority::Issued CertificateAuthority::issueServer(const std::string& fileStem,
                                                               const std::vector<std::string>& addresses,
                                                               const std::vector<std::string>& dnsNames) {
    std::string names;
    for (const std::string& a : addresses) names += (names.empty() ? "" : ", ") + ("IP:" + a);
    for (const std::string& d : dnsNames) names += (names.empty() ? "" : ", ") + ("DNS:" + d);
    return issue(fileStem, fileStem,
                 "basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                 "extendedKeyUsage = serverAuth\nsubjectAltName = " + names + "\n");
}

CertificateAuthority::Issued CertificateAuthority::issueClient(const std::string& fileStem,
                                                               const std::string& commonName) {
    return issue(fileStem, commonName,
                 "basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                 "extendedKeyUsage = clientAuth\n");
}

// Works in two steps, a request with a new key and then its signing by the authority. The files
// are named after `fileStem` in the authority's folder, so a stem used again replaces the earlier
// pair, and "authority" would replace the authority's own. Broker uses the stem "broker".
CertificateAuthority::Issued CertificateAuthority::issue(const std::string& fileStem, const std::string& commonName,
                                                         const std::string& extensions) {
    const Issued issued{folder_ + "/" + fileStem + ".crt", folder_ + "/" + fileStem + ".key"};
    const std::string request = folder_ + "/" + fileStem + ".csr";
    const std::string extensionFile = folder_ + "/" + fileStem + ".ext";
    std::ofstream(extensionFile) << extensions;
    lab::run(joined({"openssl", "req", "-new", "-config", settings_, "-subj", "/CN=" + commonName, "-out", request},
                    newKey(issued.keyFile)));
    // The extensions are given here because they are set when the certificate is signed; the
    // request doesn't carry them. -CAcreateserial makes the authority's serial number file at the
    // first signing, and later ones go on from it.
    lab::run({"openssl", "x509", "-req", "-in", request, "-CA", certificate_, "-CAkey", key_, "-CAcreateserial",
              "-days", "2", "-extfile", extensionFile, "-out", issued.certificateFile});
    return issued;
}

// ---- Broker ----

Broker::Broker(BrokerOptions options) : options_(std::move(options)), logFile_(folder_.path() + "/mosquitto.log") {
    if (options_.lab && options_.ns.empty()) throw lab::LabError("a broker in a lab needs a namespace");
    // An explicit port wins. The fixed ports can serve every lab broker because each network
    // namespace has its own port space, while on loopback the port is shared with the whole
    // machine and must be a free one.
    port_ = options_.port ? options_.port : options_.lab ? (options_.tls ? 8883 : 1883) : freeLoopbackPort();
    authority_ = options_.authority;
    // An authority is made even without TLS, so authority() and authorityFile() always have one to
    // refer to. One passed in the options is not owned and must outlive the broker.
    if (!authority_) {
        ownAuthority_ = std::make_unique<CertificateAuthority>(folder_.path());
        authority_ = ownAuthority_.get();
    }
    writeConfiguration();
    start();
}

Broker::~Broker() {
    // The members are still alive in the destructor's body, so mosquitto has its folder while it
    // shuts down.
    if (process_) process_->terminate(5000ms);
}

std::string Broker::securityConfiguration() {
    std::string text = "per_listener_settings false\n";
    // The certificate lines below apply to the listener declared last, so they have to follow this
    // line.
    text += "listener " + std::to_string(port_) + (options_.lab ? "" : " 127.0.0.1") + "\n";
    if (options_.tls) {
        std::vector<std::string> addresses{options_.address};
        if (options_.address != "127.0.0.1") addresses.push_back("127.0.0.1");
        addresses.insert(addresses.end(), options_.alsoAddresses.begin(), options_.alsoAddresses.end());
        const CertificateAuthority::Issued server = authority_->issueServer("broker", addresses);
        text += "certfile " + server.certificateFile + "\nkeyfile " + server.keyFile + "\n";
        if (options_.clientCertificates)
            text += "cafile " + authority_->certificateFile() + "\nrequire_certificate true\n";
    }
    if (options_.accounts.empty()) {
        text += "allow_anonymous true\n";
    } else {
        // The empty file comes first because mosquitto_passwd without -c updates an existing file
        // instead of creating one.
        const std::string passwords = folder_.write("passwords", "");
        for (const Account& account : options_.accounts)
            lab::run({"mosquitto_passwd", "-b", passwords, account.user, account.password});
        text += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    if (!options_.acl.empty()) text += "acl_file " + folder_.write("acl", options_.acl) + "\n";
    return text;
}

void Broker::writeConfiguration() {
    const std::string& dir = folder_.path();
    fs::create_directories(dir + "/store");
    std::string text = "user root\n";
    text += std::string("persistence ") + (options_.persistence ? "true" : "false") + "\n";
    // restart() deletes mosquitto.db, mosquitto's default store name, from this folder, so the two
    // places must agree.
    text += "persistence_location " + dir + "/store/\n";
    text += "log_dest file " + logFile_ + "\n";
    // start() looks for " running" in this log, so the types listed must keep including the one
    // that line is logged under.
    text += "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
    text += "log_timestamp_format %H:%M:%S\n";
    // A configuration given by the test skips securityConfiguration() entirely: no server
    // certificate is issued, and the accounts and access list in the options have no effect.
    text += options_.configuration.empty() ? securityConfiguration() : options_.configuration + "\n";
    if (!options_.extra.empty()) text += options_.extra + "\n";
    folder_.write("mosquitto.conf", text);
}

void Broker::start() {
    if (process_ && process_->running()) throw lab::LabError("the broker runs already");
    // The log tells when this start listens: what is there already is an earlier start's.
    std::size_t logged = 0;
    // The error code overloads keep a missing log, as at the first start, from throwing; the
    // search then begins at 0. After a restart with 3000 bytes logged it begins at 3000, past the
    // earlier start's " running".
    if (std::error_code e; fs::exists(logFile_, e)) logged = fs::file_size(logFile_, e);
    std::vector<std::string> argv{kMosquitto, "-c", folder_.path() + "/mosquitto.conf"};
    // Goes in front, so the command becomes "ip netns exec NAMESPACE /usr/sbin/mosquitto -c FILE".
    if (options_.lab) argv.insert(argv.begin(), {"ip", "netns", "exec", options_.lab->ns(options_.ns)});
    process_ = std::make_unique<lab::Process>(argv);
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
        std::string text;
        // The log may not exist until mosquitto opens it, so failing to read it means not yet and
        // the loop goes on.
        try {
            text = readFile(logFile_);
        } catch (const lab::LabError&) {
        }
        if (text.size() > logged && text.find(" running", logged) != std::string::npos) return;
        // Checked after the log, so a process that has exited, for example over a bad
        // configuration line, ends the wait at once instead of after 15 seconds.
        if (!process_->running()) break;
        std::this_thread::sleep_for(20ms);
    }
    // What goes wrong before the log file is open shows up in the process's own output, so the
    // exception carries both.
    std::string said;
    for (const std::string& line : process_->readAllLines(1s)) said += line + "\n";
    throw lab::LabError("mosquitto did not start:\n" + said + log());
}

void Broker::stop() {
    if (process_) process_->terminate(10000ms);
}

void Broker::restart(Store store) {
    stop();
    // The store is removed after the stop because mosquitto writes it while shutting down; removed
    // earlier, it would come back. That the file may be missing, as without persistence, is not an
    // error.
    if (store == Store::Drop) {
        std::error_code ignored;
        fs::remove(folder_.path() + "/store/mosquitto.db", ignored);
    }
    start();
}

bool Broker::running() { return process_ && process_->running(); }

// Gives a placeholder instead of throwing when there is no log, so start() can use it while
// building its own exception.
std::string Broker::log() const {
    try {
        return readFile(logFile_);
    } catch (const lab::LabError&) {
        return "(no log)\n";
    }
}

// The user and prefix are inserted as they are, without percent-encoding.
std::string Broker::url(const std::string& prefix, const std::string& user) const {
    return std::string(options_.tls ? "mqtts" : "mqtt") + "://" + (user.empty() ? "" : user + "@") +
           options_.address + ":" + std::to_string(port_) + "/" + prefix;
}

// ---- Client ----

void PrintTo(const Message& message, std::ostream* out) {
    *out << message.topic << (message.retained ? " (retained) " : " ") << '"' << message.payload << '"';
}

Client::Client(const Broker& broker, Login login, std::string ns)
    : broker_(broker), login_(std::move(login)), ns_(std::move(ns)) {
    if (ns_.empty()) ns_ = broker_.options().ns;
    // Mosquitto's clients read default options from $XDG_CONFIG_HOME/<program>, one a line.
    std::string options;
    if (!login_.user.empty()) options += "-u " + login_.user + "\n";
    if (!login_.password.empty()) options += "-P " + login_.password + "\n";
    // Each program looks for a file of its own name, so the same options are written twice. With
    // no user and no password the files are empty and the client connects anonymously.
    for (const char* program : {"mosquitto_pub", "mosquitto_sub"}) settings_.write(program, options);
}

Client::~Client() = default;

// Gives the part common to both programs, to which callers append their own options. env sets the
// variable after the namespace is entered, for the client alone.
std::vector<std::string> Client::command(const std::string& program) const {
    std::vector<std::string> argv;
    if (broker_.options().lab) argv = {"ip", "netns", "exec", broker_.options().lab->ns(ns_)};
    argv.insert(argv.end(), {"env", "XDG_CONFIG_HOME=" + settings_.path(), program, "-V", "5", "-h",
                             broker_.address(), "-p", std::to_string(broker_.port())});
    if (broker_.tls())
        argv.insert(argv.end(),
                    {"--cafile", login_.authorityFile.empty() ? broker_.authorityFile() : login_.authorityFile});
    // The two options go together: a login with a certificate needs its keyFile set as well.
    if (!login_.certificateFile.empty())
        argv.insert(argv.end(), {"--cert", login_.certificateFile, "--key", login_.keyFile});
    return argv;
}

Outcome Client::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
    lab::Process process(argv);
    Outcome outcome;
    for (const std::string& line : process.readAllLines(timeout)) {
        // mosquitto_sub's lines as formatted below; anything else is what it said.
        if (line.rfind("MESSAGE ", 0) == 0) {
            // "MESSAGE 1 6869- a/b c" splits into retained "1", hex "6869-" and topic "a/b c". The
            // topic is last and read to the end of the line because it may contain spaces; the
            // payload is in hex so that line feeds and binary bytes can't break the line.
            std::istringstream fields(line.substr(8));
            std::string retained, hex, topic;
            fields >> retained >> hex;
            std::getline(fields >> std::ws, topic);
            // "%x-" in the format: the payload's hex and a "-", so an empty payload leaves a field too.
            if (!hex.empty() && hex.back() == '-') hex.pop_back();
            outcome.messages.push_back({topic, hexDecoded(hex), retained == "1"});
        } else {
            outcome.output += line + "\n";
        }
    }
    // The exit code stays -1 when the client was ended by a signal, too.
    if (auto status = process.wait(2s); status && WIFEXITED(*status)) outcome.exitCode = WEXITSTATUS(*status);
    return outcome;
}

Outcome Client::publish(const std::string& topic, const std::string& payload, bool retain) const {
    std::vector<std::string> argv = command("mosquitto_pub");
    argv.insert(argv.end(), {"-q", "1", "-t", topic});
    // -n sends a message of zero length, which is what erase() relies on.
    if (payload.empty()) argv.push_back("-n");
    else argv.insert(argv.end(), {"-m", payload});
    if (retain) argv.push_back("-r");
    return run(argv, 10s);
}

Outcome Client::publishRetained(const std::vector<Message>& messages) const {
    std::string lines;
    for (const Message& m : messages) {
        // Each message becomes one line, with a space between topic and payload: "a/b" with "x y"
        // gives "a/b x y", and an empty payload leaves the topic alone. The check runs while the
        // text is built, so a refused message means nothing at all is published.
        if (m.topic.find(' ') != std::string::npos || m.payload.find('\n') != std::string::npos)
            throw lab::LabError("a topic with a space or a payload with a line feed: " + m.topic);
        lines += m.topic + (m.payload.empty() ? "" : " " + m.payload) + "\n";
    }
    std::vector<std::string> argv;
    if (broker_.options().lab) argv = {"ip", "netns", "exec", broker_.options().lab->ns(ns_)};
    // The arguments are positional, so "-" holds the place of an absent authority file or user.
    // Every call writes the same two file names, so calls on one Client should follow one another.
    argv.insert(argv.end(), {MQTT_PUBLISH_RETAINED_PATH, broker_.address(), std::to_string(broker_.port()),
                             broker_.tls() ? (login_.authorityFile.empty() ? broker_.authorityFile() : login_.authorityFile)
                                           : "-",
                             login_.user.empty() ? "-" : login_.user, settings_.write("password", login_.password + "\n"),
                             settings_.write("messages", lines)});
    return run(argv, 120s);
}

Outcome Client::erase(const std::string& topic) const { return publish(topic, {}, true); }

// -d makes mosquitto_sub print the packets it handles. A SUBACK shows that the broker has accepted
// the connection, and the will with it. SIGKILL then leaves no chance to send a DISCONNECT, on
// which the broker would discard the will.
Outcome Client::dieWithWill(const std::string& willTopic, const std::string& willPayload) const {
    std::vector<std::string> argv = command("mosquitto_sub");
    argv.insert(argv.end(), {"-d", "-t", "lumivesta-test/nothing", "--will-topic", willTopic, "--will-payload",
                             willPayload, "--will-retain", "--will-qos", "1"});
    lab::Process process(argv);
    Outcome outcome;
    while (auto line = process.readLine(5s)) {
        outcome.output += *line + "\n";
        if (line->find("SUBACK") != std::string::npos) break;
    }
    ::kill(process.pid(), SIGKILL);
    // Follows the shell's convention: SIGKILL is 9, so success reads as 137. A client that ended
    // by itself leaves -1.
    if (auto status = process.wait(2s); status && WIFSIGNALED(*status)) outcome.exitCode = 128 + WTERMSIG(*status);
    return outcome;
}

Outcome Client::subscribe(const std::vector<std::string>& filters, std::chrono::milliseconds wait, int count) const {
    std::vector<std::string> argv = command("mosquitto_sub");
    // -W takes whole seconds, so the wait is rounded up and is at least one: 1500ms becomes 2, and
    // 200ms or 0 becomes 1.
    const auto seconds = std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
    // run() parses this format, so a change here needs the same change there.
    argv.insert(argv.end(), {"-W", std::to_string(seconds), "-F", "MESSAGE %r %x- %t"});
    if (count > 0) argv.insert(argv.end(), {"-C", std::to_string(count)});
    for (const std::string& filter : filters) argv.insert(argv.end(), {"-t", filter});
    // The extra time lets the client end by its own -W first; for 1500ms it stops after 2 seconds,
    // well within the 11.5 allowed.
    return run(argv, wait + 10s);
}

// Passes no count, so it listens for the full wait even when everything has arrived. The map sorts
// by topic and keeps one message for each, so a topic matched by two filters appears once, and
// messages published live during the wait are left out.
std::vector<Message> Client::retained(const std::vector<std::string>& filters, std::chrono::milliseconds wait) const {
    std::map<std::string, Message> byTopic;
    for (const Message& m : subscribe(filters, wait).messages)
        if (m.retained) byTopic[m.topic] = m;
    std::vector<Message> all;
    for (auto& [topic, m] : byTopic) all.push_back(m);
    return all;
}

}  // namespace broker
