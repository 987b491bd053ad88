// A reader listing every site of a big plant against Mosquitto's own client:
// 50 agents (5 sites of 10) with 1,000 devices each, held retained by a
// Mosquitto of the benchmark's own (TLS, logins) in a lab namespace. In turns,
// in the same run, `lumivesta --from URL --format json` lists them all and
// `mosquitto_sub` (QoS 0, the reader's topic filters) receives the same
// retained messages and ends at the last one (-C); each round swaps who goes
// first. For each: the time from its start to its end, its processor time
// (user and system), and how many devices it got. The goal: the reader at most
// 1.5 times mosquitto_sub.
//
//   sudo build/release/bench/sites_reader_bench [rounds, default 5] [agents, default 50] [devices, default 1000]
//
// With LUMIVESTA_BASELINE=PATH (a copy of an older lumivesta), each round
// runs that binary too, after ours, and says whether its output was the same
// bytes.

#include "Broker.h"
#include "PlantMessages.h"

#include "sites/SiteTopics.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const QString kPrefix = QStringLiteral("lumivesta/v1");
const broker::Account kViewer{"viewer", "bench-viewer-password"};
const broker::Account kPublisher{"publisher", "bench-publisher-password"};

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
    long received = 0;  // devices listed, or messages received
    int exitCode = -1;
};

// Runs argv (no shell) with stdout into `outFile`, in the calling thread's
// network namespace, and waits for it.
Timing timed(const std::vector<std::string>& argv, const std::string& outFile, const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (outFile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    Timing t;
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return t;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    t.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    t.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return t;
}

std::vector<broker::Message> plant(int agents, int devicesPerAgent) {
    std::vector<broker::PlantAgent> plant;
    for (int a = 0; a < agents; ++a)
        plant.push_back({QStringLiteral("site%1").arg(a / 10), QStringLiteral("agent%1").arg(a), devicesPerAgent});
    return broker::plantMessages(kPrefix, plant);
}

long listedDevices(const std::string& file) {
    QFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::ReadOnly)) return -1;
    return QJsonDocument::fromJson(out.readAll()).object()[QStringLiteral("devices")].toArray().size();
}

long lines(const std::string& file) {
    QFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::ReadOnly)) return -1;
    return out.readAll().count('\n');
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int agents = argc > 2 ? std::atoi(argv[2]) : 50;
    const int devicesPerAgent = argc > 3 ? std::atoi(argv[3]) : 1000;
    if (const std::string reason = lab::unavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "needs network namespaces: %s\n", reason.c_str());
        return 1;
    }
    lab::Lab lab;
    lab.addHost({"10.77.1.1/24"}, false);
    // As the README configures it: a reader's burst of every retained device
    // fits in the broker's queue for one connection.
    broker::Broker mqtt({.lab = &lab, .ns = "host", .address = "127.0.0.1", .accounts = {kViewer, kPublisher},
                         .extra = "max_queued_messages 200000"});
    const std::vector<broker::Message> messages = plant(agents, devicesPerAgent);
    const auto publishStart = Clock::now();
    const broker::Outcome published = broker::Client(mqtt, {kPublisher.user, kPublisher.password}).publishRetained(messages);
    if (published.exitCode != 0) {
        std::fprintf(stderr, "publishing failed: %s\n%s", published.output.c_str(), mqtt.log().c_str());
        return 1;
    }
    std::printf("%zu retained messages (%d agents x %d devices and a status each) published in %.0f ms\n",
                messages.size(), agents, devicesPerAgent,
                std::chrono::duration<double, std::milli>(Clock::now() - publishStart).count());

    broker::TemporaryFolder files;
    const std::string passwordFile = files.write("password", kViewer.password + "\n");
    files.write("mosquitto_sub", "-u " + kViewer.user + "\n-P " + kViewer.password + "\n");
    const std::string url = mqtt.url(kPrefix.toStdString(), kViewer.user);
    const std::vector<std::string> ours{LUMIVESTA_PATH, "--from", url, "--cafile", mqtt.authorityFile(),
                                        "--password-file", passwordFile, "--format", "json", "--seconds", "120"};
    std::vector<std::string> theirs{"mosquitto_sub", "-V", "5", "-h", "127.0.0.1", "-p", std::to_string(mqtt.port()),
                                    "--cafile", mqtt.authorityFile(), "-q", "0", "-W", "120",
                                    "-C", std::to_string(messages.size())};
    for (const QString& filter : readerTopicFilters(kPrefix)) theirs.insert(theirs.end(), {"-t", filter.toStdString()});

    // The clients run in the broker's namespace, over its loopback.
    const char* baselinePath = std::getenv("LUMIVESTA_BASELINE");
    std::vector<std::string> baseline = ours;
    if (baselinePath) baseline[0] = baselinePath;
    lab.enterHost();
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu, baselineWall, baselineCpu;
    std::printf("\nround  lumivesta --from: ms (processor ms), devices  |  mosquitto_sub: ms (processor ms), messages\n");
    for (int round = 0; round < rounds; ++round) {
        Timing a, b;
        const auto runOurs = [&] {
            a = timed(ours, files.path() + "/ours.json");
            a.received = listedDevices(files.path() + "/ours.json");
        };
        const auto runTheirs = [&] {
            b = timed(theirs, files.path() + "/theirs.txt", {"XDG_CONFIG_HOME=" + files.path()});
            b.received = lines(files.path() + "/theirs.txt");
        };
        if (round % 2 == 0) {
            runOurs();
            runTheirs();
        } else {
            runTheirs();
            runOurs();
        }
        std::printf("%5d  %8.0f (%6.0f), %ld%s  |  %8.0f (%6.0f), %ld%s\n", round + 1, a.wallMs, a.cpuMs, a.received,
                    a.exitCode == 0 ? "" : " FAILED", b.wallMs, b.cpuMs, b.received, b.exitCode == 0 ? "" : " FAILED");
        if (baselinePath) {
            const Timing c = timed(baseline, files.path() + "/baseline.json");
            const auto bytes = [](const std::string& path) {
                QFile file(QString::fromStdString(path));
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            const bool same = bytes(files.path() + "/ours.json") == bytes(files.path() + "/baseline.json");
            std::printf("       baseline: %8.0f (%6.0f), %ld%s, output %s\n", c.wallMs, c.cpuMs,
                        listedDevices(files.path() + "/baseline.json"), c.exitCode == 0 ? "" : " FAILED",
                        same ? "the same bytes" : "DIFFERENT");
            baselineWall.push_back(c.wallMs);
            baselineCpu.push_back(c.cpuMs);
        }
        oursWall.push_back(a.wallMs);
        oursCpu.push_back(a.cpuMs);
        theirsWall.push_back(b.wallMs);
        theirsCpu.push_back(b.cpuMs);
    }
    lab.leaveHost();
    std::printf("\nmedians: lumivesta --from %.0f ms (processor %.0f ms), mosquitto_sub %.0f ms (processor %.0f ms)\n",
                median(oursWall), median(oursCpu), median(theirsWall), median(theirsCpu));
    std::printf("ratio lumivesta / mosquitto_sub: %.2f wall clock, %.2f processor time  (goal: at most 1.5)\n",
                median(oursWall) / median(theirsWall), median(oursCpu) / median(theirsCpu));
    if (baselinePath)
        std::printf("baseline %.0f ms (processor %.0f ms): ratio %.2f wall clock, %.2f processor time\n",
                    median(baselineWall), median(baselineCpu), median(baselineWall) / median(theirsWall),
                    median(baselineCpu) / median(theirsCpu));
    return 0;
}
