// lumivesta as a monitor, in the lab's host namespace against the simulator
// and real peers: the event stream of --watch, read line by line through a
// pipe while the scanner runs, and the inventory check of --expect.

#include "LabTest.h"
#include "Peers.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Runs the scanner as a separate process and judges it by its exit code and by what it writes.
// One-shot runs go through runCli, which waits for the end; a stream is held open by Watch, whose
// next parses and checks a line as it arrives and whose nextOf skips to a wanted kind while
// collecting what it passed. The fixtures build the lab network before a test body runs, and the
// body starts and stops peers to provoke events. Order matters: a watch has to be listening before
// a peer's one-time announcement, and an inventory has to be saved before the network changes.
QStringList inHost(lab::Lab& lab, const QStringList& arguments) {
    return QStringList{"netns", "exec", QString::fromStdString(lab.ns("host")), LUMIVESTA_PATH} + arguments;
}

// An exitCode of -1 stands for a run that crashed or was killed by a signal, so it can't be
// confused with the program's own codes 0, 2 and 3.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, 30 seconds at most, so the arguments must make the scan end by
// itself, as --seconds does for a watch.
CliRun runCli(lab::Lab& lab, const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ip"), inHost(lab, arguments));
    EXPECT_TRUE(process.waitForFinished(30000)) << "lumivesta did not end";
    // A braced list is evaluated from left to right and the process has ended by now, so both
    // streams are complete when they are read.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// The device stays a JSON object so that a test can read any member of it; the accessors cover
// those used most. A member that is absent reads as an empty string, and lastSeen() is then an
// invalid time, which Watch::next reports.
struct Event {
    QString event;
    QDateTime time;
    QJsonObject device;
    QString ip() const { return device["ip"].toString(); }
    QString hostName() const { return device["hostName"].toString(); }
    QDateTime lastSeen() const { return QDateTime::fromString(device["lastSeen"].toString(), Qt::ISODateWithMs); }
};

// Lets testing::PrintToString show a vector of passed events as readable text in a failure
// message.
std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << e.event.toStdString() << ' ' << e.ip().toStdString() << ' ' << e.hostName().toStdString();
}

// lumivesta --watch with its stdout on a pipe, read a line at a time.
class Watch {
public:
    Watch(lab::Lab& lab, const QStringList& arguments) {
        // ip netns exec replaces itself with the program it runs, so the process id held here is
        // the scanner's own and the signal sent by stop reaches it directly.
        process_.start(QStringLiteral("ip"), inHost(lab, QStringList{"--watch"} + arguments));
        EXPECT_TRUE(process_.waitForStarted());
    }
    // A failed ASSERT leaves the test before stop is called. The scanner is then killed and waited
    // for here, so it doesn't outlive the test and hold its ports.
    ~Watch() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // The next event, checked as it arrives: one line, a JSON object with an
    // event, a UTC time and a device, read while the scanner still runs.
    std::optional<Event> next(std::chrono::milliseconds timeout = 20s) {
        // The steady clock keeps the limit right even if the system time is set during the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The buffer is looked at before the process state, so a line left by a scanner that has
        // ended is still returned, and the check after the loop then reports that it came too
        // late.
        while (!process_.canReadLine()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || process_.state() == QProcess::NotRunning) return std::nullopt;
            // Data may arrive without completing a line, so the loop looks again after each wait.
            // A wait lasts 200 ms or what is left of the timeout, whichever is shorter: with 50 ms
            // left it waits 50 ms.
            process_.waitForReadyRead(static_cast<int>(std::min<std::chrono::milliseconds>(left, 200ms).count()));
        }
        // A program that buffers its output when stdout is a pipe would deliver its lines only on
        // exit; this tells such output from a live stream.
        EXPECT_EQ(process_.state(), QProcess::Running) << "the line came only when the scanner ended";
        const QByteArray line = process_.readLine();
        EXPECT_TRUE(line.endsWith('\n'));
        lines_ << line;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        const QJsonObject object = document.object();
        Event event{object["event"].toString(), QDateTime::fromString(object["time"].toString(), Qt::ISODateWithMs),
                    object["device"].toObject()};
        // The time spec is UTC only if the text carried its zone, such as a final Z; a text
        // without one would be parsed as local time.
        EXPECT_TRUE(event.time.isValid() && event.time.timeSpec() == Qt::UTC) << line.toStdString();
        EXPECT_TRUE(event.lastSeen().isValid()) << line.toStdString();
        // The device can't have been heard after the event that reports it. Equality is allowed,
        // as when an answer itself causes the event.
        EXPECT_LE(event.lastSeen(), event.time) << line.toStdString();
        // The age is taken when the line is read, so a test that sleeps between reads adds to it.
        // secsTo drops the fraction: 5.9 seconds count as 5 and pass, 6.0 fail.
        EXPECT_LE(std::abs(event.time.secsTo(QDateTime::currentDateTimeUtc())), 5) << "the line came late";
        return event;
    }

    // The next event whose kind is `kind`, with every event passed over.
    std::optional<Event> nextOf(const QString& kind, std::vector<Event>& passed, std::chrono::milliseconds timeout = 20s) {
        // One deadline covers the whole search, so a run of other events can't stretch it: after 3
        // seconds of passing events over, next gets 17 of the default 20.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            std::optional<Event> event = next(left);
            // Nothing came in the time left, or the scanner ended. The events gathered so far stay
            // in `passed` for the caller's message.
            if (!event) return std::nullopt;
            if (event->event == kind) return event;
            // Appends without clearing, so a test that hands the same vector to several calls can
            // check at the end that nothing unexpected came in between.
            passed.push_back(*event);
        }
        return std::nullopt;
    }

    // Sends `signal` and waits for the end: the exit code, and what came after
    // the last line read.
    std::pair<int, QByteArray> stop(int signal) {
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        // A scanner that dies of the signal instead of handling it ends as a crash and gives -1
        // below, so an expected code of 0 proves an orderly end.
        EXPECT_TRUE(process_.waitForFinished(10000));
        return {process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1, process_.readAllStandardOutput()};
    }

    // Takes what has been written to stderr so far; a second call returns only what came after the
    // first.
    QByteArray errors() { return process_.readAllStandardError(); }

private:
    QProcess process_;
    QByteArrayList lines_;
};

// Waits until a socket in namespace `name` is a member of `group`.
bool waitForMembership(lab::Lab& lab, const std::string& name, const std::string& group) {
    // Polls every 50 ms for up to 30 seconds. False means the time ran out, which callers must
    // assert on, or they would go on with nobody listening.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (lab.exec(name, {"ip", "-4", "maddr", "show"}).find(" " + group + "\n") != std::string::npos) return true;
        QThread::msleep(50);
    }
    return false;
}

// Compared as whole objects, so an additional member in the scanner's "protocol" would fail the
// test as surely as a wrong index or label.
const QJsonObject kSapProtocol{{"index", 5}, {"label", "SAP-AES67"}};
const QJsonObject kArtNetProtocol{{"index", 6}, {"label", "Art-Net DMX"}};

class CliMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24"});
    }
    // Empty until SetUp has passed LAB_REQUIRED. A Watch is local to the test body and so is
    // destroyed first, which ends its scanner while the lab still exists.
    std::optional<lab::Lab> lab;
};

// Follows one stream through its life: one event when it is announced, none while the announcement
// repeats, one when it is deleted, and none when the watch itself is stopped.
TEST_F(CliMonitorTest, SapStreamStartedAndStoppedIsAddedThenRemoved) {
    lab->addDevice("stagebox", "10.77.1.30/24");
    Watch watch(*lab, {"-p", "sap-aes67"});
    // Joining the multicast group shows that the scanner is listening. Starting ffmpeg earlier
    // could lose its first announcement, and the event would come only with the next one.
    ASSERT_TRUE(waitForMembership(*lab, "host", "239.255.255.255"));
    lab::Process& ffmpeg = peers::startFfmpegSap(*lab, "stagebox", "Stage Box 1");

    const std::optional<Event> added = watch.next();
    ASSERT_TRUE(added) << watch.errors().toStdString();
    EXPECT_EQ(added->event, QStringLiteral("added"));
    EXPECT_EQ(added->ip(), QStringLiteral("10.77.1.30"));
    EXPECT_EQ(added->hostName(), QStringLiteral("Stage Box 1"));
    EXPECT_EQ(added->device["protocol"].toObject(), kSapProtocol);
    EXPECT_EQ(added->device["interface"].toString(), QStringLiteral("10.77.1.1"));
    EXPECT_TRUE(added->device["extraInfo"].toString().startsWith(QStringLiteral("m=audio 5004 RTP/AVP 96")));

    // ffmpeg announces again every five seconds (no event: nothing changed)
    // and sends a deletion when it is stopped.
    // ffmpeg sends the deletion while it writes its trailer: give it time to
    // end on its own before it would be killed.
    std::this_thread::sleep_for(6s);
    ffmpeg.terminate(10s);
    // A wait of zero only asks for the status after terminate has had its ten seconds; it is used
    // in the message if no removal arrives.
    const std::optional<int> ffmpegStatus = ffmpeg.wait(0ms);
    std::vector<Event> passed;
    const std::optional<Event> removed = watch.nextOf(QStringLiteral("removed"), passed, 10s);
    ASSERT_TRUE(removed) << testing::PrintToString(passed) << "; ffmpeg ended with wait status "
                         << (ffmpegStatus ? std::to_string(*ffmpegStatus) : std::string("(still running)"));
    EXPECT_TRUE(passed.empty()) << testing::PrintToString(passed);
    EXPECT_EQ(removed->ip(), QStringLiteral("10.77.1.30"));
    EXPECT_EQ(removed->hostName(), QStringLiteral("Stage Box 1"));
    // One repeat, five seconds after the first announcement, falls within the six seconds slept. A
    // lastSeen left at the first announcement would give about 0 here; one that is kept up gives
    // about 5000, and 4000 leaves room for delays.
    EXPECT_GE(added->time.msecsTo(removed->lastSeen()), 4000) << "lastSeen is that of the announcement repeated";

    // Ending the watch is no event for the devices it knows: nothing may follow the last line
    // read.
    const auto [exitCode, rest] = watch.stop(SIGINT);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(rest.isEmpty()) << rest.toStdString();
}

TEST_F(CliMonitorTest, ArtNetNodeStoppedUnderRepeatIsGoneAfterThreeRoundsAndBackOnRestart) {
    lab->addDevice("node", "10.77.1.40/24");
    peers::TempDir config;
    // A pointer, since the node is started a second time below and this has to refer to the new
    // process then.
    lab::Process* olad = &peers::startOlad(*lab, "node", "10.77.1.40", "Lab OLA Node", config);
    Watch watch(*lab, {"-p", "6", "--repeat", "1"});

    std::vector<Event> passed;
    const std::optional<Event> added = watch.nextOf(QStringLiteral("added"), passed);
    ASSERT_TRUE(added) << watch.errors().toStdString();
    EXPECT_EQ(added->ip(), QStringLiteral("10.77.1.40"));
    EXPECT_EQ(added->hostName(), QStringLiteral("Lab OLA Node"));
    EXPECT_EQ(added->device["protocol"].toObject(), kArtNetProtocol);
    EXPECT_EQ(added->device["interface"].toString(), QStringLiteral("10.77.1.1"));

    // Answering every round, the node stays as it is.
    EXPECT_FALSE(watch.next(3500ms)) << "no event while the node answers";
    olad->terminate();
    // Taken after terminate returns, so the upper limit below starts from a moment when the node
    // could no longer answer.
    const auto stopped = QDateTime::currentDateTimeUtc();
    const std::optional<Event> gone = watch.nextOf(QStringLiteral("gone"), passed, 15s);
    ASSERT_TRUE(gone) << testing::PrintToString(passed);
    EXPECT_EQ(gone->ip(), QStringLiteral("10.77.1.40"));
    // Three whole rounds of one second went by without an answer.
    EXPECT_GE(gone->lastSeen().msecsTo(gone->time), 3000);
    // Three silent rounds and the one under way take about four seconds; the other two are slack
    // for a slow machine.
    EXPECT_LE(stopped.msecsTo(gone->time), 6000);

    // The same address, name and configuration make it the device known before. Were it taken for
    // another one, its event would be \"added\", and the wait for \"back\" would end empty.
    olad = &peers::startOlad(*lab, "node", "10.77.1.40", "Lab OLA Node", config);
    const std::optional<Event> back = watch.nextOf(QStringLiteral("back"), passed, 15s);
    ASSERT_TRUE(back) << testing::PrintToString(passed);
    EXPECT_EQ(back->ip(), QStringLiteral("10.77.1.40"));
    // The answer that brings the device back is also the last time it was heard, so both carry one
    // and the same instant.
    EXPECT_EQ(back->lastSeen(), back->time);
    // The vector went through all three waits, so this covers the time from the start of the watch
    // to the return of the node.
    EXPECT_TRUE(passed.empty()) << "nothing but added, gone and back: " << testing::PrintToString(passed);

    const auto [exitCode, rest] = watch.stop(SIGTERM);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(rest.isEmpty()) << rest.toStdString();
}

// --gone-after 1: one whole round without an answer and the device is gone,
// where the default takes three (the test above).
TEST_F(CliMonitorTest, GoneAfterOneSilentRoundWhenTold) {
    lab->addDevice("sim", "10.77.1.9/24");
    lab::Process& sim = peers::startSimulator(*lab, "sim", {"--protocol", "tavelorn", "--addresses", "10.77.1.9"});
    Watch watch(*lab, {"-p", "tavelorn", "--repeat", "1", "--gone-after", "1"});
    std::vector<Event> passed;
    ASSERT_TRUE(watch.nextOf(QStringLiteral("added"), passed)) << watch.errors().toStdString();
    // Lets the device answer at least one more round first, so the silence measured is that after
    // the stop and not after the first answer.
    std::this_thread::sleep_for(1500ms);
    sim.terminate();
    const std::optional<Event> gone = watch.nextOf(QStringLiteral("gone"), passed, 10s);
    ASSERT_TRUE(gone) << testing::PrintToString(passed);
    EXPECT_GE(gone->lastSeen().msecsTo(gone->time), 1000);
    // The default rule needs at least 3000 ms of silence, so a value from 1000 to 2899 can only
    // come from the option.
    EXPECT_LT(gone->lastSeen().msecsTo(gone->time), 2900) << "sooner than three rounds of a second";
    EXPECT_TRUE(passed.empty()) << testing::PrintToString(passed);
    EXPECT_EQ(watch.stop(SIGTERM).first, 0);
}

// Devices that answer every round keep one row each and never go: IP Audio
// Module adds a row per reply, mDNS lists a source once and confirms it after.
TEST_F(CliMonitorTest, DevicesAnsweringEveryRoundAreAddedOnceAndStay) {
    lab->addDevice("sim", "10.77.1.9/24");
    peers::addAddresses(*lab, "sim", "10.77.1.", 10, 10);
    for (const char* protocol : {"0", "2"}) {
        SCOPED_TRACE(protocol);
        lab::Process& sim = peers::startSimulator(*lab, "sim", {"--protocol", protocol, "--count", "2", "--addresses",
                                                                "10.77.1.9,10.77.1.10"});
        // Three seconds at 0.4 seconds a round make about seven rounds. An answer that failed to
        // confirm its device would show as a second \"added\" or, after three silent rounds, as
        // \"gone\".
        const CliRun run = runCli(*lab, {"--watch", "-p", protocol, "--repeat", "0.4", "--seconds", "3"});
        // Stopped before the next pass, which starts another simulator on the same addresses in
        // the same namespace.
        sim.terminate();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList events;
        for (const QByteArray& line : run.out.split('\n')) {
            // The output ends with a line feed, so splitting it leaves an empty last piece that is
            // no event.
            if (line.isEmpty()) continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            events << object["event"].toString() + u' ' + object["device"].toObject()["ip"].toString();
        }
        events.sort();
        EXPECT_EQ(events, (QStringList{"added 10.77.1.10", "added 10.77.1.9"})) << run.out.toStdString();
    }
}

// --on-event: a real program gets each event's line on its input, one run
// after the other, and a failing one is said on stderr while the watch goes on.
TEST_F(CliMonitorTest, OnEventRunsTheCommandOnEachLineAndSaysItsFailures) {
    lab->addDevice("sim", "10.77.1.9/24");
    peers::addAddresses(*lab, "sim", "10.77.1.", 10, 10);
    peers::TempDir files;
    // Appending lets the lines of successive runs add up in one file, which is then compared with
    // the scanner's whole output.
    files.write("append", "#!/bin/sh\ncat >> \"$1\"\n");
    // Reads its input to the end before failing, so that the exit status is the only thing wrong
    // with the run and not a pipe closed early.
    files.write("fail", "#!/bin/sh\ncat > /dev/null; exit 3\n");
    for (const char* script : {"append", "fail"}) QFile::setPermissions(QString::fromStdString(files.path() + "/" + script), QFile::ReadOwner | QFile::ExeOwner);
    // The space in the name would split it into two arguments if the command line's double quotes
    // were not honoured.
    const QString received = QString::fromStdString(files.path() + "/received lines");
    lab::Process& sim = peers::startSimulator(*lab, "sim", {"--protocol", "0", "--count", "2", "--addresses", "10.77.1.9,10.77.1.10"});

    const CliRun appended = runCli(*lab, {"--watch", "-p", "0", "--seconds", "2", "--on-event",
                                          QStringLiteral("\"%1/append\" \"%2\"").arg(QString::fromStdString(files.path()), received)});
    EXPECT_EQ(appended.exitCode, 0) << appended.err.toStdString();
    EXPECT_EQ(appended.out.count('\n'), 2) << appended.out.toStdString();
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte the same as stdout, which shows that the events were handed over completely,
    // once each and in order.
    EXPECT_EQ(file.readAll(), appended.out);

    const CliRun failed = runCli(*lab, {"--watch", "-p", "0", "--seconds", "2", "--on-event",
                                        QStringLiteral("\"%1/fail\"").arg(QString::fromStdString(files.path()))});
    sim.terminate();
    EXPECT_EQ(failed.exitCode, 0) << failed.err.toStdString();
    EXPECT_EQ(failed.out.count('\n'), 2) << "the watch went on";
    // One message for each of the two events: the first failure doesn't stop the command from
    // being run for the second.
    EXPECT_EQ(failed.err.count("exited with status 3"), 2) << failed.err.toStdString();
}

// Two groups of Tavelorn devices from the simulator: A (two devices) and B
// (one), each in a namespace of its own so that either can stop.
class CliInventoryTest : public CliMonitorTest {
protected:
    void SetUp() override {
        CliMonitorTest::SetUp();
        // A return from the base SetUp ends only that function. If it left before the lab was
        // made, `lab` is empty and must not be used here.
        if (!lab) return;
        lab->addDevice("a", "10.77.1.10/24");
        peers::addAddresses(*lab, "a", "10.77.1.", 11, 11);
        lab->addDevice("b", "10.77.1.20/24");
        groupA = &peers::startSimulator(*lab, "a", {"--protocol", "tavelorn", "--count", "2", "--addresses",
                                                    "10.77.1.10,10.77.1.11", "--name", "Desk %d"});
    }
    // Called by the test itself, because the moment decides the outcome: before saveInventory the
    // device belongs to the inventory, after it the device is new. With --first 3 it is Desk 3,
    // whose MAC ends in 03.
    void startGroupB() {
        groupB = &peers::startSimulator(*lab, "b", {"--protocol", "tavelorn", "--first", "3", "--addresses", "10.77.1.20",
                                                    "--name", "Desk %d"});
    }
    // Writes the scanner's own output in `format` as an inventory file.
    std::string saveInventory(const char* format, const char* name) {
        // Lists only what answers within this one second, so the groups meant to be in the
        // inventory must be running already.
        const CliRun run = runCli(*lab, {"-p", "tavelorn", "-s", "1", "-f", format});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        dir.write(name, run.out.toStdString());
        return dir.path() + "/" + name;
    }
    // Statuses by IP from the check's JSON.
    static std::vector<std::string> statuses(const QByteArray& json) {
        // Keeps the order of the \"devices\" array, so comparing the result checks the listing
        // order too. Input that is no JSON object gives an empty list.
        std::vector<std::string> out;
        for (const QJsonValue& device : QJsonDocument::fromJson(json).object()["devices"].toArray())
            out.push_back((device["status"].toString() + u' ' + device["ip"].toString()).toStdString());
        return out;
    }

    peers::TempDir dir;
    lab::Process* groupA = nullptr;
    // Null until startGroupB has run; a test that stops the group has to start it first.
    lab::Process* groupB = nullptr;
};

TEST_F(CliInventoryTest, AllPresentThenOneMissing) {
    startGroupB();
    const QString json = QString::fromStdString(saveInventory("json", "venue.json"));
    const QString csv = QString::fromStdString(saveInventory("csv", "venue.csv"));

    // The csv does not say its protocol; the json does.
    for (const QStringList& arguments : {QStringList{"--expect", json}, QStringList{"--expect", csv, "-p", "tavelorn"}}) {
        // The file's protocol decides what is scanned when no -p is given, so the JSON inventory
        // works alone and the CSV needs the option.
        const CliRun check = runCli(*lab, arguments + QStringList{"-s", "1", "-f", "json"});
        EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
        EXPECT_EQ(statuses(check.out), (std::vector<std::string>{"present 10.77.1.10", "present 10.77.1.11", "present 10.77.1.20"}))
            << check.out.toStdString();
    }

    groupB->terminate();
    const CliRun table = runCli(*lab, {"--expect", json, "-s", "1"});
    // A missing device gives 3, apart from the 2 of a usage error, and is reported in the table
    // alone, with stderr left empty.
    EXPECT_EQ(table.exitCode, 3) << table.err.toStdString();
    EXPECT_TRUE(table.err.isEmpty()) << table.err.toStdString();
    const QString shown = QString::fromUtf8(table.out);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Status   IP "))) << shown.toStdString();
    // The status column is as wide as \"missing\" plus two spaces, while the spaces after the
    // address depend on the longest one listed, hence the + in the pattern.
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("\nmissing  10\\.77\\.1\\.20 +Desk 3 ")))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\n2 present, 1 missing, 0 new\n"))) << shown.toStdString();
    const CliRun csvCheck = runCli(*lab, {"--expect", csv, "-p", "1", "-s", "1", "-f", "csv"});
    EXPECT_EQ(csvCheck.exitCode, 3);
    EXPECT_TRUE(csvCheck.out.contains("\r\nmissing,10.77.1.20,Desk 3,02-4c-56-01-00-03,")) << csvCheck.out.toStdString();
}

TEST_F(CliInventoryTest, ANewDeviceIsListedAndFailsOnlyWithStrict) {
    // Saved while only group A runs, so that group B's device is unknown to the inventory.
    const QString inventory = QString::fromStdString(saveInventory("json", "venue.json"));
    startGroupB();
    const CliRun check = runCli(*lab, {"--expect", inventory, "-s", "1", "-f", "json"});
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_EQ(statuses(check.out), (std::vector<std::string>{"present 10.77.1.10", "present 10.77.1.11", "new 10.77.1.20"}));
    EXPECT_EQ(QJsonDocument::fromJson(check.out).object()["summary"].toObject(),
              (QJsonObject{{"present", 2}, {"missing", 0}, {"new", 1}}));
    const CliRun strict = runCli(*lab, {"--expect", inventory, "--strict", "-s", "1", "-f", "json"});
    EXPECT_EQ(strict.exitCode, 3) << strict.err.toStdString();
    // --strict changes the exit code alone; the same devices are listed with the same statuses.
    EXPECT_EQ(statuses(strict.out), statuses(check.out));
}

TEST_F(CliInventoryTest, BrokenInventoriesAreUsageErrorsWithFileAndLine) {
    struct Case {
        const char* file;
        std::string content;
        // Null marks an inventory that is accepted, for which the loop expects a normal check
        // instead of an error.
        const char* message;  // after "lumivesta: <path>:"
    };
    const std::vector<Case> cases{
        {"bad.json", "{\"devices\": [\n  {\"ip\": \"10.77.1.10\", \"hostName\": \"Desk 1\",\n", "3: not valid JSON: "},
        {"columns.csv", "IP,Host name,Extra Info\r\n10.77.1.10,Desk 1,x\r\n", "1: the header has no column \"MAC Address\""},
        {"short.csv", "IP,Host name,MAC Address,Extra Info\r\n10.77.1.10,Desk 1,m\r\n", "2: 3 fields where the header has 4"},
        {"empty.csv", "", "1: the file is empty"},
        {"unnamed.csv", "IP,Host name,MAC Address,Extra Info\r\n10.77.1.10,Desk 1,m,x\r\n",
         "1: the inventory names no protocol: give --protocol"},
        {"other.json", "{\"protocol\": {\"index\": 6}, \"devices\": []}", nullptr},  // fine: scans Art-Net
        {"mixed.csv", "IP,Host name,MAC Address,Protocol\r\n10.77.1.10,a,,1\r\n10.77.1.11,b,,6\r\n",
         "3: a device of Art-Net DMX where the scan is of Tavelorn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dir.write(c.file, c.content);
        const QString path = QString::fromStdString(dir.path() + "/" + c.file);
        const CliRun run = runCli(*lab, {"--expect", path, "-s", "0.5", "-f", "csv"});
        if (!c.message) {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            // The inventory expects nothing, and the simulated desks speak Tavelorn, so an Art-Net
            // scan doesn't see them: the header is the whole output.
            EXPECT_EQ(run.out, "Status,IP,Host name,MAC Address,Extra Info\r\n");
            continue;
        }
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // Only the start is compared, since the JSON parser's own words follow the fixed part.
        EXPECT_TRUE(QString::fromUtf8(run.err).startsWith(QStringLiteral("lumivesta: %1:%2").arg(path, QString::fromUtf8(c.message))))
            << run.err.toStdString();
        // A faulty inventory gets one line without the usage text that follows a faulty option.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    // A file that can't be opened has no line to name, so the reason follows the path directly.
    const CliRun absent = runCli(*lab, {"--expect", "/nonexistent/venue.json"});
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_TRUE(absent.err.startsWith("lumivesta: /nonexistent/venue.json: ")) << absent.err.toStdString();
}

}  // namespace
