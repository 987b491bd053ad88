#pragma once
// A word on the desktop when a device that matters changes: an expected
// device gone missing, one back, a device not in the inventory. Changes are
// gathered into one notice (twelve devices gone in one round give "12 devices
// gone: ..."), and notices are at least kLeastGapMs apart: what comes in
// between waits for the next one.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>

// Shows a notice on the desktop; tests put a recording one in its place.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

enum class NoticeKind { Missing, Back, New };

class NoticeGatherer : public QObject {
    Q_OBJECT
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;
    static constexpr int kLeastGapMs = 10'000;
    // How long the changes of one round (or one burst of answers) are gathered.
    static constexpr int kGatherMs = 1'000;
    // Names in one line of a notice; the rest are counted.
    static constexpr int kMostNames = 8;

    NoticeGatherer(Notifier& notifier, Clock clock, QObject* parent = nullptr);

    // Off by default: changes are not gathered while off.
    void setEnabled(bool on);

    // `device` names the device as the user knows it ("Stage-Box-1 (10.0.0.5)").
    void add(NoticeKind kind, const QString& device);
    // Gives what was gathered as one notice now, or, when the last notice
    // went less than kLeastGapMs ago, arranges it for then. The timer calls
    // it; tests call it with their own clock.
    void flush();
    bool hasWaiting() const;

private:
    Notifier& notifier_;
    Clock clock_;
    bool enabled_ = false;
    std::array<QStringList, 3> waiting_;  // by NoticeKind
    qint64 lastNoticeMs_ = 0;
    bool anyNotice_ = false;
    QTimer timer_;
};

// "12 devices gone: A, B, C, D, E, F, G, H and 4 more"; "1 device back: A";
// "2 devices not in the inventory: A, B".
QString noticeLine(NoticeKind kind, const QStringList& devices);
