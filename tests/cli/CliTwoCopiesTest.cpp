// Two copies of lumivesta on one host, in the lab's host namespace, against
// simulated devices that answer each probe to the port it came from. The
// first keeps probing and watching; a second starts on the same protocol. The
// first must keep hearing every device, and the second must either list each
// device exactly once or fail at once, naming the port and the first copy as
// its holder. Neither may lose replies or list a device twice unnoticed.

#include "LabTest.h"
#include "Peers.h"

#include "scan/ScanError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

struct TwoCopiesCase {
    const char* name;
    const char* protocol;
    quint16 port;
};

void PrintTo(const TwoCopiesCase& c, std::ostream* out) { *out << c.name; }

const TwoCopiesCase kTwoCopiesCases[] = {
    {"IPAudioModule", "0", 30718},
    {"Tavelorn", "1", 30303},
    {"ArtNet", "6", 6454},
};

const QStringList kDevices{"10.77.1.10", "10.77.1.100", "10.77.1.9"};

class CliTwoCopies : public ::testing::TestWithParam<TwoCopiesCase> {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24"});
        lab->addDevice("sim", "10.77.1.9/24");
        peers::addAddresses(*lab, "sim", "10.77.1.", 10, 10);
        peers::addAddresses(*lab, "sim", "10.77.1.", 100, 100);
        peers::startSimulator(*lab, "sim", {"--protocol", GetParam().protocol, "--count", "3", "--addresses",
                                            "10.77.1.9,10.77.1.10,10.77.1.100"});
    }
    std::optional<lab::Lab> lab;
};

// The event and the device's IP of a --watch line ("gone 10.77.1.9").
QString eventOf(const std::string& line) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    return object["event"].toString() + u' ' + object["device"].toObject()["ip"].toString();
}

TEST_P(CliTwoCopies, TheFirstKeepsHearingEveryDeviceAndTheSecondListsEachOnceOrSaysWhoHoldsThePort) {
    const TwoCopiesCase& c = GetParam();
    // The first copy probes every 0.3 s: a device unheard for three rounds is gone.
    lab::Process& first = lab->start("host", {LUMIVESTA_PATH, "--watch", "-p", c.protocol, "--repeat", "0.3",
                                              "--seconds", "7"});
    QStringList firstEvents;
    while (firstEvents.size() < kDevices.size()) {
        const std::optional<std::string> line = first.readLine(15s);
        ASSERT_TRUE(line) << "the first copy listed " << firstEvents.join(u',').toStdString();
        firstEvents << eventOf(*line);
    }
    firstEvents.sort();
    ASSERT_EQ(firstEvents, (QStringList{"added 10.77.1.10", "added 10.77.1.100", "added 10.77.1.9"}));

    QProcess second;
    second.start(QStringLiteral("ip"), {"netns", "exec", QString::fromStdString(lab->ns("host")), LUMIVESTA_PATH, "-p",
                                        c.protocol, "-s", "2", "-f", "json"});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second copy did not end";
    const QByteArray out = second.readAllStandardOutput();
    const QString err = QString::fromUtf8(second.readAllStandardError());

    // Whatever the first said after its devices were listed, to its end.
    QStringList later;
    for (const std::string& line : first.readAllLines(15s)) later << eventOf(line);
    EXPECT_TRUE(later.isEmpty()) << "the first copy, after the second started: " << later.join(u", ").toStdString();
    const std::optional<int> firstStatus = first.wait(5s);
    ASSERT_TRUE(firstStatus);
    EXPECT_TRUE(WIFEXITED(*firstStatus) && WEXITSTATUS(*firstStatus) == 0);

    if (second.exitCode() != 0) {
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_EQ(err, QStringLiteral("lumivesta: %1 UDP port %2 is held by lumivesta (pid %3).\n")
                           .arg(QString::fromLatin1(kBindRefused))
                           .arg(c.port)
                           .arg(first.pid()));
        return;
    }
    QStringList listed;
    for (const QJsonValue& device : QJsonDocument::fromJson(out).object()["devices"].toArray())
        listed << device["ip"].toString();
    EXPECT_EQ(listed.join(u' '), kDevices.join(u' ')) << "each device once, in table order; stderr: " << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ports, CliTwoCopies, ::testing::ValuesIn(kTwoCopiesCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
