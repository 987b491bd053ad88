#pragma once
// A program the user names to run on each event, with the event's JSON line
// on its standard input. It is started without a shell (the program and its
// arguments as split by QProcess::splitCommand, each handed over as one
// argument), one at a time: events that come while it runs wait in a bounded
// queue, and those past the bound are dropped and counted. A run that goes
// past its time limit is killed. Its output is discarded and its error output
// goes to ours. Failures are reported, never thrown: the scan goes on.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

struct EventCommandLimits {
    int timeLimitMs = 10'000;
    int mostWaiting = 1'000;  // events queued while a run is under way
};

class EventCommand : public QObject {
    Q_OBJECT
public:
    using Limits = EventCommandLimits;

    // `command` as the user wrote it ("notify-send 'Device event'"); an empty
    // or blank command runs nothing.
    explicit EventCommand(const QString& command, Limits limits = {}, QObject* parent = nullptr);
    ~EventCommand() override;

    bool isSet() const { return !program_.isEmpty(); }

    // Runs the command on `line`, now or after those waiting.
    void run(const QByteArray& line);
    // Whether a run is under way or waiting.
    bool busy() const { return process_ != nullptr || !waiting_.empty(); }
    // At the end: waits up to one time limit for the runs under way and
    // waiting, then stops them. Returns how many events were not run (or not to their end).
    qint64 finish();

signals:
    // One sentence: "on-event command 'x' could not be started: No such file
    // or directory", "... exited with status 3", "... was killed after 10 s",
    // "... was still busy: 12 events dropped".
    void failed(const QString& message);
    // Every run has ended and nothing waits.
    void idle();

private:
    void startNext();
    void finished(int exitCode, QProcess::ExitStatus status);
    void report(const QString& what);

    QString program_;
    QStringList arguments_;
    Limits limits_;
    std::deque<QByteArray> waiting_;
    QProcess* process_ = nullptr;
    QTimer limit_;
    bool killedAtLimit_ = false;
    qint64 droppedUnreported_ = 0;  // dropped since the last word of it
};
