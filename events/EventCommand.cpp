#include "events/EventCommand.h"

#include <QEventLoop>

EventCommand::EventCommand(const QString& command, Limits limits, QObject* parent)
    : QObject(parent), limits_(limits) {
    QStringList words = QProcess::splitCommand(command);
    if (!words.isEmpty()) {
        program_ = words.takeFirst();
        arguments_ = std::move(words);
    }
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        if (!process_) return;
        killedAtLimit_ = true;
        process_->kill();
    });
}

EventCommand::~EventCommand() {
    if (!process_) return;
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(1000);
}

qint64 EventCommand::finish() {
    if (busy()) {
        QEventLoop loop;
        connect(this, &EventCommand::idle, &loop, &QEventLoop::quit);
        QTimer::singleShot(limits_.timeLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const qint64 left = qint64(waiting_.size()) + (process_ ? 1 : 0);
    waiting_.clear();
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
        delete process_;
        process_ = nullptr;
    }
    return left;
}

void EventCommand::run(const QByteArray& line) {
    if (!isSet()) return;
    if (process_ && waiting_.size() >= std::size_t(limits_.mostWaiting)) {
        ++droppedUnreported_;
        return;
    }
    waiting_.push_back(line);
    if (!process_) startNext();
}

void EventCommand::report(const QString& what) {
    emit failed(QStringLiteral("on-event command '%1' %2").arg(program_, what));
}

void EventCommand::startNext() {
    if (droppedUnreported_ > 0)
        report(QStringLiteral("was still busy: %1 events dropped").arg(std::exchange(droppedUnreported_, 0)));
    if (waiting_.empty()) {
        emit idle();
        return;
    }
    const QByteArray line = std::move(waiting_.front());
    waiting_.pop_front();
    process_ = new QProcess(this);
    process_->setProgram(program_);
    process_->setArguments(arguments_);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    killedAtLimit_ = false;
    connect(process_, &QProcess::finished, this, &EventCommand::finished);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        const QString why = process_->errorString();
        limit_.stop();
        process_->deleteLater();
        process_ = nullptr;
        report(QStringLiteral("could not be started: %1").arg(why));
        // Not from inside start(), which may report the failure before it returns.
        QMetaObject::invokeMethod(this, &EventCommand::startNext, Qt::QueuedConnection);
    });
    process_->start(QIODevice::ReadWrite);
    if (!process_) return;
    limit_.start(limits_.timeLimitMs);
    process_->write(line);
    process_->closeWriteChannel();
}

void EventCommand::finished(int exitCode, QProcess::ExitStatus status) {
    limit_.stop();
    process_->deleteLater();
    process_ = nullptr;
    if (killedAtLimit_)
        report(QStringLiteral("was killed after %1 s").arg(limits_.timeLimitMs / 1000.0));
    else if (status == QProcess::CrashExit)
        report(QStringLiteral("ended abnormally"));
    else if (exitCode != 0)
        report(QStringLiteral("exited with status %1").arg(exitCode));
    startNext();
}
