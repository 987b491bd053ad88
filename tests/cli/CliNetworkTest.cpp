// The lumivesta program end to end, run inside the lab's host namespace
// against peers in device namespaces: what it prints in each format, what it
// says on stderr, and how it exits.

#include "LabTest.h"
#include "Peers.h"
#include "SimulatedDevices.h"
#include "tests/support/ModuleReplies.h"
#include "tests/support/PortRefusal.h"
#include "tests/support/Rfc4180.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "table/TableWriters.h"
#include "tools/cli/OutputFormat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the scanner in the host namespace and compares what it prints with the devices placed in
// the lab. rowsFromCsv and rowsFromJson pass the output through Python's parsers and reduce it to
// Row values, so that one list of expected rows serves both formats; table output is read by
// tableIPs or compared with formatTable. Fields that differ from run to run, such as the time last
// seen, are checked for form only and left out of Row. A test lays out its network first and then
// either uses CliTest::run or, when it must act during the scan, a QProcess of its own.
struct Row {
    QString ip, hostName, macAddress, extraInfo;
    bool operator==(const Row&) const = default;
};

// The two free texts are printed as JSON, so control bytes and line breaks show as escapes in a
// failure message. They are wrapped in an array because a QJsonDocument holds only an array or an
// object.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << '{' << row.ip.toStdString() << " | " << QJsonDocument(QJsonArray{row.hostName}).toJson(QJsonDocument::Compact).toStdString()
               << " | " << row.macAddress.toStdString() << " | "
               << QJsonDocument(QJsonArray{row.extraInfo}).toJson(QJsonDocument::Compact).toStdString() << '}';
}

// An exitCode of -1 means that the program did not end normally, which no test here expects.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Converts byte by byte to the unsigned type the lab's listener takes, zero bytes included.
std::vector<std::uint8_t> bytes(const QByteArray& data) { return {data.begin(), data.end()}; }

// An IP Audio Module reply (MAC 02-00-00-00-00-<last>, "Firm:01.0a") naming `name`.
std::vector<std::uint8_t> replyOfDevice(std::uint8_t last, const QByteArray& name) {
    // Five fixed bytes and `last` make the six of the MAC: a `last` of 'f', which is 0x66, gives
    // 02-00-00-00-00-66.
    return moduleReplyBytes(name, QByteArray::fromHex("0200000000") + char(last));
}

// Parses `data` with python3's csv (strict) or json module and hands back what
// it read, re-encoded as ASCII-only JSON.
QJsonDocument parseWithPython(const char* mode, const QByteArray& data) {
    // newline='' keeps CR LF inside quoted fields as it was written, and strict=True makes
    // malformed CSV an error, which ends Python with a status other than 0. ASCII-only output
    // keeps the way back independent of Python's output encoding.
    static const char* script = R"(
import csv, io, json, sys
text = sys.stdin.buffer.read().decode('utf-8')
if sys.argv[1] == 'csv':
    value = list(csv.reader(io.StringIO(text, newline=''), strict=True))
else:
    value = json.loads(text)
sys.stdout.write(json.dumps(value, ensure_ascii=True))
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), QString::fromUtf8(mode)});
    python.write(data);
    // The script reads its input to the end, so without closing the channel it would wait for more
    // until the timeout.
    python.closeWriteChannel();
    python.waitForFinished(20000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return document;
}

// Reads the output of a scan of one protocol, which has six columns. A scan of all protocols has a
// seventh, so AllProtocolsListsEveryDeviceOnceUnderItsProtocol parses its records itself.
std::vector<Row> rowsFromCsv(const QByteArray& out) {
    const QJsonArray records = parseWithPython("csv", out).array();
    std::vector<Row> rows;
    EXPECT_FALSE(records.isEmpty());
    // An ASSERT can't be used in a function that returns a value, so the failure is recorded above
    // and this return keeps records[0] from being read in an empty array.
    if (records.isEmpty()) return rows;
    EXPECT_EQ(records[0].toArray(), (QJsonArray{"IP", "Host name", "MAC Address", "Extra Info", "Last seen", "Interface"}));
    for (qsizetype i = 1; i < records.size(); ++i) {
        const QJsonArray r = records[i].toArray();
        EXPECT_EQ(r.size(), 6);
        // Time and interface are not part of the Row; the lines below check that they have the
        // right form.
        rows.push_back({r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString()});
        EXPECT_TRUE(QDateTime::fromString(r[4].toString(), Qt::ISODateWithMs).isValid()) << r[4].toString().toStdString();
        EXPECT_TRUE(r[5].toString().startsWith(QStringLiteral("10.77."))) << r[5].toString().toStdString();
    }
    // The same bytes read by a strict RFC 4180 reader give the same records.
    const std::vector<QStringList> strict = readCsv(QString::fromUtf8(out));
    // The strict reader's count includes the header: two devices make three records.
    EXPECT_EQ(strict.size(), rows.size() + 1);
    // Stops at the shorter of the two lists, so a difference in size, already reported above,
    // doesn't lead to reading past the end.
    for (std::size_t i = 0; i < rows.size() && i + 1 < strict.size(); ++i)
        EXPECT_EQ(strict[i + 1].mid(0, 4), (QStringList{rows[i].ip, rows[i].hostName, rows[i].macAddress, rows[i].extraInfo}));
    return rows;
}

std::vector<Row> rowsFromJson(const QByteArray& out, int protocol, const QString& label, const QString& interface) {
    const QJsonObject root = parseWithPython("json", out).object();
    EXPECT_EQ(root["protocol"].toObject(), (QJsonObject{{"index", protocol}, {"label", label}}));
    EXPECT_EQ(root["interface"].toString(), interface);
    std::vector<Row> rows;
    for (const QJsonValue& value : root["devices"].toArray()) {
        const QJsonObject d = value.toObject();
        // Five members describe the device (protocol, ip, hostName, macAddress, extraInfo), and
        // lastSeen and interface make seven. A member added to the output has to be counted here.
        EXPECT_EQ(d.size(), 7);
        // Holds for a scan of one protocol, where the devices can't differ from the scan as a
        // whole.
        EXPECT_EQ(d["protocol"].toObject(), root["protocol"].toObject());
        EXPECT_TRUE(d["lastSeen"].toString().endsWith(u'Z')) << d["lastSeen"].toString().toStdString();
        EXPECT_TRUE(d["interface"].toString().startsWith(QStringLiteral("10.77."))) << d["interface"].toString().toStdString();
        rows.push_back({d["ip"].toString(), d["hostName"].toString(), d["macAddress"].toString(),
                        d["extraInfo"].toString()});
    }
    return rows;
}

// The table format's lines: captions, then one line per row, each starting
// with the row's IP text.
QStringList tableIPs(const QByteArray& out) {
    QStringList lines = QString::fromUtf8(out).split(u'\n');
    // Splitting text that ends with a line feed leaves an empty last piece: \"a\\nb\\n\" gives
    // \"a\", \"b\" and \"\". It is checked and then dropped, so only real lines are counted.
    EXPECT_TRUE(lines.last().isEmpty()) << "table does not end with a line feed";
    lines.removeLast();
    EXPECT_FALSE(lines.isEmpty());
    if (lines.isEmpty()) return {};
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("IP ")) && lines[0].contains(QStringLiteral("Host name")) &&
                lines[0].contains(QStringLiteral("MAC Address")) && lines[0].endsWith(QStringLiteral("Extra Info")))
        << lines[0].toStdString();
    QStringList ips;
    // Takes the text up to the first space. This relies on one line per row, which holds because
    // line breaks within a cell are written as escapes.
    for (qsizetype i = 1; i < lines.size(); ++i) ips << lines[i].section(u' ', 0, 0);
    return ips;
}

// Starts lumivesta with `arguments` in the lab's host namespace.
// Waits until a socket in namespace `name` is a member of `group`: the scanner
// listens from then on.
bool waitForMembership(lab::Lab& lab, const std::string& name, const std::string& group,
                       std::chrono::seconds timeout = 30s) {
    // False after the timeout tells the caller that the scanner never began to listen; go on only
    // after asserting the result.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The leading space and the line feed make the match cover the whole address and not just
        // the start of a longer one.
        if (lab.exec(name, {"ip", "-4", "maddr", "show"}).find(" " + group + "\n") != std::string::npos)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Returns at once, which lets a test start a peer while the scan runs and collect the result with
// finish afterwards.
void startCli(QProcess& process, lab::Lab& lab, const QStringList& arguments) {
    process.start(QStringLiteral("ip"),
                  QStringList{"netns", "exec", QString::fromStdString(lab.ns("host")), LUMIVESTA_PATH} + arguments);
}

// Reads both streams only after the end, when they are complete. A scan longer than the timeout
// needs a larger one passed in.
CliRun finish(QProcess& process, int timeoutMs = 30000) {
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << "lumivesta did not end";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Adds no host by itself, since the tests need different ones: each begins with addHost and the
// addresses it wants, before anything is run.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
    }

    // Runs lumivesta with `arguments` in the host namespace and waits for it.
    CliRun run(const QStringList& arguments) {
        QProcess process;
        startCli(process, *lab, arguments);
        return finish(process);
    }

    // Made in SetUp after LAB_REQUIRED, so a test body can rely on it being there.
    std::optional<lab::Lab> lab;
};

// Tavelorn devices whose texts hold what breaks naive formats: commas, quotes,
// line breaks, tabs, escape sequences and other control bytes.
struct TavelornPeer {
    const char* name;
    const char* address;
    QByteArray reply;
    // What the scanner should make of `reply`: the text up to the first CR LF is the name, up to
    // the second the MAC address, and the rest is the extra information.
    Row row;
};

// Only the first two CR LF separate fields; later ones belong to the extra text. The reply of d100
// starts with both, so its name and MAC are empty and its extra text is a comma, CR, CR LF and two
// quotes.
std::vector<TavelornPeer> hostilePeers() {
    return {
        {"d10", "10.77.1.10",
         QByteArray("Stage \"A\", left\x01\x1b[31m\tend\r\n02-11-22-33-44-55,\"x\"\r\nline1\r\nline2\n\x7f\\back,\"q\"\r\n"),
         {"10.77.1.10", "Stage \"A\", left\x01\x1b[31m\tend", "02-11-22-33-44-55,\"x\"",
          "line1\r\nline2\n\x7f\\back,\"q\"\r\n"}},
        {"d9", "10.77.1.9", QByteArray("plain\r\n02-00-00-00-00-09\r\nrev 2"),
         {"10.77.1.9", "plain", "02-00-00-00-00-09", "rev 2"}},
        {"d100", "10.77.1.100", QByteArray("\r\n\r\n,\r\r\n\"\""), {"10.77.1.100", "", "", ",\r\r\n\"\""}},
    };
}

TEST_F(CliTest, HostileTavelornTextsParseBackUnchangedInEveryFormat) {
    lab->addHost({"10.77.1.1/24"});
    std::vector<Row> expected;
    for (const TavelornPeer& peer : hostilePeers()) {
        lab->addDevice(peer.name, std::string(peer.address) + "/24");
        // The listener answers for 60 seconds, long enough for the three scans that follow.
        lab->udpListen(peer.name, 30303, {.timeoutSeconds = 60, .reply = bytes(peer.reply)});
    }
    // Table order: by IP text.
    for (int i : {0, 2, 1}) expected.push_back(hostilePeers()[static_cast<std::size_t>(i)].row);

    const CliRun csv = run({"--protocol", "tavelorn", "--seconds", "1", "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // With stderr on a pipe there is no progress display, so a good scan leaves it empty.
    EXPECT_TRUE(csv.err.isEmpty()) << csv.err.toStdString();
    EXPECT_EQ(rowsFromCsv(csv.out), expected);

    // The same scan by the short options and by the protocol's index instead of its name.
    const CliRun json = run({"-p", "1", "-s", "1", "-f", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_EQ(rowsFromJson(json.out, 1, "Tavelorn", "0.0.0.0"), expected);
    // JSON strings must have their control bytes escaped, so the only one left is the line feed of
    // the indentation. The cast matters: where char is signed, a UTF-8 byte from 0x80 up would be
    // negative and fail.
    for (char c : json.out) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);

    const CliRun table = run({"-p", "1", "-s", "1"});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_EQ(tableIPs(table.out), (QStringList{"10.77.1.10", "10.77.1.100", "10.77.1.9"}));
    // The table shows control bytes as visible escapes, so a device's name can't colour the
    // terminal or break the line. A backslash in the text is doubled, which keeps it distinct from
    // an escape.
    EXPECT_TRUE(table.out.contains("Stage \"A\", left\\x01\\x1b[31m\\tend")) << table.out.toStdString();
    EXPECT_TRUE(table.out.contains("line1\\r\\nline2\\n\\x7f\\\\back,\"q\"\\r\\n")) << table.out.toStdString();
    for (char c : table.out) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
}

TEST_F(CliTest, InterfaceOptionScansFromThatAddressOnly) {
    lab->addHost({"10.77.1.1/24", "10.77.2.1/24"});
    // The last argument is the network segment: 0 is the one of the host's first address, 1 that
    // of its second.
    lab->addDevice("near", "10.77.1.10/24", 0);
    lab->addDevice("far", "10.77.2.10/24", 1);
    for (const char* device : {"near", "far"}) {
        // The first letter of the name serves as the last byte of the MAC, so the two devices
        // differ: 'n' is 0x6e and 'f' is 0x66.
        lab->udpListen(device, 30718, {.timeoutSeconds = 60, .reply = replyOfDevice(device[0], device)});
        lab->udpListen(device, 30303, {.timeoutSeconds = 60, .reply = bytes(QByteArray(device) + "\r\nm\r\nx")});
    }

    // Both devices would answer, so finding \"far\" alone shows that the probe left through the
    // second network only.
    const CliRun second = run({"-p", "0", "-s", "1", "-f", "json", "--interface", "10.77.2.1"});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(rowsFromJson(second.out, 0, "IP Audio Module", "10.77.2.1"),
              (std::vector<Row>{{"10.77.2.10", "far", "02-00-00-00-00-66", "Firm:01.0a"}}));

    const CliRun first = run({"-p", "1", "-s", "1", "-f", "csv", "-i", "10.77.1.1"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(rowsFromCsv(first.out), (std::vector<Row>{{"10.77.1.10", "near", "m", "x"}}));

    const CliRun every = run({"-p", "0", "-s", "1", "-f", "csv", "-i", "0.0.0.0"});
    ASSERT_EQ(every.exitCode, 0) << every.err.toStdString();
    EXPECT_EQ(rowsFromCsv(every.out).size(), 2u);
}

TEST_F(CliTest, UsageErrorsExitTwoWithOneLineAndTheUsage) {
    lab->addHost({"10.77.1.1/24"});
    // Each text is the start of the first stderr line; what follows it in that line is left open.
    const std::vector<std::pair<QStringList, QString>> cases{
        {{"--protocol", "13"}, "lumivesta: unknown protocol '13'"},
        {{"--protocol", "dante"}, "lumivesta: unknown protocol 'dante'"},
        {{"--interface", "10.77.9.9"}, "lumivesta: '10.77.9.9' is not an IPv4 address of this host (choose from 0.0.0.0, 10.77.1.1)"},
        {{"--seconds", "-2"}, "lumivesta: --seconds wants a number"},
        {{"--format", "yaml"}, "lumivesta: unknown format 'yaml'"},
        {{"--frobnicate"}, "lumivesta: Unknown option 'frobnicate'."},
        {{"--seconds"}, "lumivesta: Missing value after '--seconds'."},
        {{"now"}, "lumivesta: unexpected argument 'now'"},
    };
    for (const auto& [arguments, message] : cases) {
        const CliRun result = run(arguments);
        const std::string name = arguments.join(u' ').toStdString();
        EXPECT_EQ(result.exitCode, 2) << name;
        // Nothing on stdout, so a script that reads the output never takes an error for data.
        EXPECT_TRUE(result.out.isEmpty()) << name;
        const QStringList lines = QString::fromUtf8(result.err).split(u'\n');
        // The message, at least one line of usage and the empty piece after the last line feed
        // make three. The assertion also guards the access to lines[1].
        ASSERT_GE(lines.size(), 3) << name;
        EXPECT_TRUE(lines[0].startsWith(message)) << name << ": " << lines[0].toStdString();
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Usage: lumivesta "))) << name;
    }
}

TEST_F(CliTest, HelpAndVersionGoToStdoutAndExitZero) {
    lab->addHost({"10.77.1.1/24"});
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.isEmpty());
    EXPECT_TRUE(help.out.startsWith("Usage: lumivesta "));
    // A protocol's label in the help shows that the catalogue is listed there.
    EXPECT_TRUE(help.out.contains("LiveWire Advertisement"));
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("lumivesta ")) << version.out.toStdString();
}

TEST_F(CliTest, RefusedBindExitsOneWithTheMessage) {
    lab->addHost({"10.77.1.1/24"});
    // A socket belongs to the network namespace its thread is in when it is created, and it stays
    // there after leaveHost. The port must therefore be taken between the two calls to be in the
    // scanner's way.
    lab->enterHost();
    // This process holds the port, so the scan's bind fails; the scanner
    // started from here does not hold it too.
    HeldPort held(30718);
    ASSERT_TRUE(held.bound());
    lab->leaveHost();

    const CliRun result = run({"--protocol", "0", "--seconds", "1", "--format", "json"});
    held.release();
    EXPECT_EQ(result.exitCode, 1);
    // No empty JSON document is written for a scan that could not start.
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.err), QStringLiteral("lumivesta: %1\n").arg(refusedWhileThisProcessHolds(30718)))
        << result.err.toStdString();
}

TEST_F(CliTest, TerminalOnStderrShowsWhereItListensAndALiveCount) {
    lab->addHost({"10.77.1.1/24"});
    lab->addDevice("d", "10.77.1.10/24");
    lab->udpListen("d", 30718, {.timeoutSeconds = 60, .reply = replyOfDevice(1, "dev")});
    // script(1) gives the program a terminal for stdout and stderr alike.
    const QString command = QStringLiteral("%1 -p 0 -s 1").arg(LUMIVESTA_PATH);
    QProcess process;
    // Of script's options, -e passes on the exit code of the command, which is what the check
    // below reads, -q drops script's own messages and -f flushes its output. The record of the
    // session goes to /dev/null.
    process.start(QStringLiteral("ip"), {"netns", "exec", QString::fromStdString(lab->ns("host")), "script", "-qefc",
                                         command, "/dev/null"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString shown = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(shown.contains(QStringLiteral("IP Audio Module: listening on UDP port 30718 of every address for 1 s")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("datagram"))) << shown.toStdString();
    // The final count ends by clearing the rest of its line, so nothing of a longer earlier text
    // remains. The CR before the LF is added by the terminal.
    EXPECT_TRUE(shown.contains(QStringLiteral(", 1 row\x1b[K\r\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("10.77.1.10  dev"))) << shown.toStdString();
}

TEST_F(CliTest, SigtermEndsListeningEarlyAndPrintsWhatWasFound) {
    lab->addHost({"10.77.1.1/24"});
    lab->addDevice("d", "10.77.1.10/24");
    lab::Process& device = lab->udpListen("d", 30718, {.timeoutSeconds = 60, .reply = replyOfDevice(1, "dev")});
    QProcess process;
    // Ten minutes of listening, so an end within seconds can only be the signal's doing.
    process.start(QStringLiteral("ip"), QStringList{"netns", "exec", QString::fromStdString(lab->ns("host")),
                                                    LUMIVESTA_PATH, "-p", "0", "-s", "600", "-f", "csv"});
    ASSERT_TRUE(process.waitForStarted());
    // The probe's arrival says the scan is under way; the reply then needs a moment.
    ASSERT_NO_THROW(device.expectLine("FROM", 30s));
    // The listener has seen the probe, but its reply still has to reach the scanner and be entered
    // as a row before the signal is sent.
    QThread::msleep(500);
    const auto asked = std::chrono::steady_clock::now();
    // Sends SIGTERM. ip has been replaced by the scanner at this point, so the signal goes to the
    // scanner itself.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    // A process killed by the signal would count as crashed; the normal end shows that the signal
    // was handled and the rows were printed.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(rowsFromCsv(process.readAllStandardOutput()), (std::vector<Row>{{"10.77.1.10", "dev", "02-00-00-00-00-01", "Firm:01.0a"}}));
}

// The simulator plays three devices of a protocol from 10.77.1.9, 10.77.1.10
// and 10.77.1.100 (devices 1, 2 and 3); every format lists them in the
// window's order, 10.77.1.10, 10.77.1.100, 10.77.1.9.
const char* const kSimAddresses[] = {"10.77.1.9", "10.77.1.10", "10.77.1.100"};

QString expand(const char* pattern, int number) {
    return QString::fromUtf8(pattern)
        .replace(QStringLiteral("%d"), QString::number(number))
        .replace(QStringLiteral("%a"), QString::fromUtf8(kSimAddresses[number - 1]));
}

// Joins the lab fixture with a parameter, so the test below runs once for each simulated protocol,
// each time in a lab of its own.
class SimulatorCli : public CliTest, public testing::WithParamInterface<peers::SimulatedDevices> {};

TEST_P(SimulatorCli, EveryFormatListsTheDevicesInTableOrder) {
    const peers::SimulatedDevices& c = GetParam();
    lab->addHost({"10.77.1.1/24"});
    lab->addDevice("sim", "10.77.1.9/24");
    peers::addAddresses(*lab, "sim", "10.77.1.", 10, 10);
    peers::addAddresses(*lab, "sim", "10.77.1.", 100, 100);
    // An interval of 0.4 seconds lets a device that announces itself do so several times within a
    // scan of 1.2 seconds.
    peers::startSimulator(*lab, "sim", {"--protocol", std::to_string(c.protocol), "--count", "3", "--addresses",
                                        "10.77.1.9,10.77.1.10,10.77.1.100", "--name", c.name, "--interval", "0.4"});

    std::vector<Row> expected;
    std::vector<DeviceRow> expectedRows;
    for (int number : {2, 3, 1}) {
        expected.push_back({expand("%a", number), expand(c.hostName, number), expand(c.mac, number),
                            expand(c.extra, number)});
        // The same values in the type that formatTable takes.
        expectedRows.push_back({expected.back().ip, expected.back().hostName, expected.back().macAddress,
                                expected.back().extraInfo});
    }
    const QString protocol = QString::number(c.protocol);

    const CliRun table = run({"--protocol", protocol, "--seconds", "1.2"});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(table.err.isEmpty()) << table.err.toStdString();
    // Compares the whole text, column widths and spacing included, with what the shared formatter
    // makes of the expected rows.
    EXPECT_EQ(QString::fromUtf8(table.out), formatTable(expectedRows));

    const CliRun csv = run({"--protocol", protocol, "--seconds", "1.2", "--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_EQ(rowsFromCsv(csv.out), expected);

    // The label in capitals shows that a protocol's name is matched without regard to case.
    const CliRun json = run({"--protocol", protocolLabel(c.protocol).toUpper(), "--seconds", "1.2", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_EQ(rowsFromJson(json.out, c.protocol, protocolLabel(c.protocol), "0.0.0.0"), expected);
}

// The label becomes part of the test's name, so it must be unique and consist of ASCII letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    EveryProtocol, SimulatorCli, testing::ValuesIn(peers::kSimulatedDevices),
    [](const testing::TestParamInfo<peers::SimulatedDevices>& info) { return std::string(info.param.label); });

// One scan of every protocol over two LANs: the simulator plays one device of
// each protocol, Tavelorn and Art-Net from one address. Each device is listed
// once, under its own protocol, in IP text order and at one address in
// catalogue order; every format says each row's protocol. A port that another
// program holds without sharing fails its protocol alone.
TEST_F(CliTest, AllProtocolsListsEveryDeviceOnceUnderItsProtocol) {
    struct Device {
        int protocol;
        const char* ns;
        const char* address;
        int segment;
    };
    const Device devices[] = {
        {Protocol::IPAudioModule, "s0", "10.77.1.10", 0}, {Protocol::Tavelorn, "mixed", "10.77.2.20", 1},
        {Protocol::NDI, "s2", "10.77.1.12", 0},           {Protocol::DanteController, "s3", "10.77.2.13", 1},
        {Protocol::DanteDevice, "s4", "10.77.1.14", 0},   {Protocol::SAP, "s5", "10.77.2.15", 1},
        {Protocol::ArtNet, "mixed", "10.77.2.20", 1},     {Protocol::LiveWire, "s7", "10.77.1.17", 0},
    };
    lab->addHost({"10.77.1.1/24", "10.77.2.1/24"});
    std::vector<DeviceRow> expected;
    for (const Device& device : devices) {
        // Indexed by protocol number, so the table of simulated devices has to stay in catalogue
        // order.
        const peers::SimulatedDevices& sim = peers::kSimulatedDevices[device.protocol];
        // Art-Net shares the namespace \"mixed\" with Tavelorn, which created it. Tavelorn must
        // therefore stand before Art-Net in the list above.
        if (device.protocol != Protocol::ArtNet) lab->addDevice(device.ns, std::string(device.address) + "/24", device.segment);
        peers::startSimulator(*lab, device.ns, {"--protocol", std::to_string(device.protocol), "--count", "1", "--addresses",
                                                device.address, "--name", sim.name, "--interval", "0.4"});
        // Like expand, but with this device's own address: here each protocol has one device,
        // numbered 1, at an address outside the shared list.
        auto text = [&](const char* pattern) {
            return QString::fromUtf8(pattern).replace("%d", "1").replace("%a", QString::fromLatin1(device.address));
        };
        DeviceRow row{QString::fromLatin1(device.address), text(sim.hostName), text(sim.mac), text(sim.extra)};
        row.protocol = device.protocol;
        row.interfaceAddress = device.segment == 0 ? QStringLiteral("10.77.1.1") : QStringLiteral("10.77.2.1");
        expected.push_back(row);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const DeviceRow& a, const DeviceRow& b) {
        return ipTextLess(a.ip, b.ip) || (a.ip == b.ip && a.protocol < b.protocol);
    });

    const CliRun json = run({"--protocol", "all", "--seconds", "2", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_TRUE(json.err.isEmpty()) << json.err.toStdString();
    const QJsonObject root = parseWithPython("json", json.out).object();
    EXPECT_EQ(root["protocol"].toObject(), (QJsonObject{{"index", 8}, {"label", "All protocols"}}));
    const QJsonArray listed = root["devices"].toArray();
    // Stops the test if the counts differ, because the loop uses the same index into both lists.
    ASSERT_EQ(listed.size(), qsizetype(expected.size())) << json.out.toStdString();
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QJsonObject d = listed[i].toObject();
        const DeviceRow& want = expected[std::size_t(i)];
        // Here the protocol is that of the row, while the one at the top of the document stands
        // for the scan of them all.
        EXPECT_EQ(d["protocol"].toObject(), protocolJson(want.protocol)) << i;
        EXPECT_EQ(Row({d["ip"].toString(), d["hostName"].toString(), d["macAddress"].toString(), d["extraInfo"].toString()}),
                  Row({want.ip, want.hostName, want.macAddress, want.extraInfo}));
        EXPECT_EQ(d["interface"].toString(), want.interfaceAddress) << i;
        EXPECT_TRUE(QDateTime::fromString(d["lastSeen"].toString(), Qt::ISODateWithMs).isValid()) << i;
    }

    const CliRun csv = run({"-p", "All protocols", "-s", "2", "-f", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    const QJsonArray records = parseWithPython("csv", csv.out).array();
    ASSERT_EQ(records.size(), qsizetype(expected.size()) + 1) << csv.out.toStdString();
    // \"Protocol\" comes after the device's own columns and before \"Last seen\", which moves the
    // interface from position 5 to 6.
    EXPECT_EQ(records[0].toArray(),
              (QJsonArray{"IP", "Host name", "MAC Address", "Extra Info", "Protocol", "Last seen", "Interface"}));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The record after the header belongs to the first device, hence the + 1. Position 5, the
        // time last seen, is left out since it can't be known beforehand.
        const QJsonArray r = records[qsizetype(i) + 1].toArray();
        EXPECT_EQ((QStringList{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),
                               r[6].toString()}),
                  (QStringList{expected[i].ip, expected[i].hostName, expected[i].macAddress, expected[i].extraInfo,
                               protocolLabel(expected[i].protocol), expected[i].interfaceAddress}));
    }

    const CliRun table = run({"-p", "8", "-s", "2"});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(table.out), formatTable(expected, true));

    // Art-Net's port held without sharing: said once on stderr, the rest listed.
    lab->enterHost();
    // Taken inside the host namespace, between enterHost and leaveHost, or it would not collide
    // with the scanner's own bind.
    HeldPort artNet(6454);
    ASSERT_TRUE(artNet.bound());
    lab->leaveHost();
    const CliRun held = run({"-p", "all", "-s", "2", "-f", "json"});
    artNet.release();
    // One protocol that can't listen doesn't fail the scan of all, whereas a scan of that protocol
    // alone exits with 1.
    ASSERT_EQ(held.exitCode, 0) << held.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(held.err),
              QStringLiteral("lumivesta: Art-Net DMX could not listen: %1\n").arg(refusedWhileThisProcessHolds(6454)));
    QStringList protocols;
    for (const QJsonValue& d : parseWithPython("json", held.out).object()["devices"].toArray())
        protocols << d.toObject()["protocol"].toObject()["label"].toString();
    QStringList others;
    for (const DeviceRow& row : expected)
        if (row.protocol != Protocol::ArtNet) others << protocolLabel(row.protocol);
    // The lists are compared in order, so leaving out Art-Net must not disturb the sequence of the
    // others.
    EXPECT_EQ(protocols, others);
}

// Real peers answer in their own time: a probe sent while one is still starting
// (or, for avahi, just after one of its announcements) goes unanswered. Each
// check scans up to three times and looks for the peer's row among the rows.
bool listedWithin(const std::vector<Row>& rows, const Row& wanted) {
    // Looks for an exact match of all four fields, so a row at the right address with other texts
    // doesn't count.
    return std::find(rows.begin(), rows.end(), wanted) != rows.end();
}

TEST_F(CliTest, RealArtNetNodeFromOlad) {
    lab->addHost({"10.77.1.1/24"});
    lab->addDevice("node", "10.77.1.40/24");
    peers::TempDir config;
    peers::startOlad(*lab, "node", "10.77.1.40", "Lab OLA Node", config);
    const Row node{"10.77.1.40", "Lab OLA Node", "", "Firm: 0, OEM: 1073"};
    std::vector<Row> rows;
    // Ends with the first scan that lists the node. `rows` holds the latest scan only, so that is
    // what a failure prints.
    for (int attempt = 0; attempt < 3 && !listedWithin(rows, node); ++attempt) {
        const CliRun csv = run({"-p", "art-net dmx", "-s", "1.5", "-f", "csv"});
        ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
        rows = rowsFromCsv(csv.out);
    }
    EXPECT_TRUE(listedWithin(rows, node)) << testing::PrintToString(rows);
}

TEST_F(CliTest, RealNdiSourceFromAvahi) {
    lab->addHost({"10.77.1.1/24"});
    lab->addDevice("studio", "10.77.1.20/24");
    peers::startAvahi(*lab, "studio", "studio-pc", {{"STUDIO-PC (Camera 1)", "_ndi._tcp", 5961}});
    // The service name is divided at the parenthesis: \"Camera 1\" from inside it becomes the host
    // name, and \"STUDIO-PC \" before it, trailing space included, the extra information.
    const Row source{"10.77.1.20", "Camera 1", "", "STUDIO-PC "};
    std::vector<Row> rows;
    for (int attempt = 0; attempt < 3 && !listedWithin(rows, source); ++attempt) {
        const CliRun json = run({"-p", "ndi", "-s", "2", "-f", "json"});
        ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
        rows = rowsFromJson(json.out, 2, "NDI", "0.0.0.0");
    }
    EXPECT_TRUE(listedWithin(rows, source)) << testing::PrintToString(rows);
}

TEST_F(CliTest, RealSapStreamFromFfmpeg) {
    lab->addHost({"10.77.1.1/24"});
    lab->addDevice("stagebox", "10.77.1.30/24");
    // ffmpeg announces once at its start and then every five seconds: listen first.
    QProcess cli;
    // Seven seconds take in the first announcement and the repeat five seconds later, so the
    // single row expected below also shows that a repeat adds none.
    startCli(cli, *lab, {"-p", "sap-aes67", "-s", "7", "-f", "json"});
    ASSERT_TRUE(cli.waitForStarted());
    // A started process isn't listening yet; membership of the group shows that it is, and only
    // then may ffmpeg send its first announcement.
    ASSERT_TRUE(waitForMembership(*lab, "host", "239.255.255.255"));
    peers::startFfmpegSap(*lab, "stagebox", "Stage Box 1");
    const CliRun json = finish(cli);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const std::vector<Row> rows = rowsFromJson(json.out, 5, "SAP-AES67", "0.0.0.0");
    ASSERT_EQ(rows.size(), 1u) << testing::PrintToString(rows);
    EXPECT_EQ(rows[0].ip, QStringLiteral("10.77.1.30"));
    EXPECT_EQ(rows[0].hostName, QStringLiteral("Stage Box 1"));
    // Only the start is fixed here; the attributes that follow in the session description are not
    // compared.
    EXPECT_TRUE(rows[0].extraInfo.startsWith(QStringLiteral("m=audio 5004 RTP/AVP 96 a="))) << rows[0];
}

}  // namespace
