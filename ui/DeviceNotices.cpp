#include "ui/DeviceNotices.h"

#include <algorithm>

NoticeGatherer::NoticeGatherer(Notifier& notifier, Clock clock, QObject* parent)
    : QObject(parent), notifier_(notifier), clock_(std::move(clock)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &NoticeGatherer::flush);
}

void NoticeGatherer::setEnabled(bool on) {
    enabled_ = on;
    if (on) return;
    for (QStringList& devices : waiting_) devices.clear();
    timer_.stop();
}

void NoticeGatherer::add(NoticeKind kind, const QString& device) {
    if (!enabled_) return;
    waiting_[std::size_t(kind)] << device;
    if (!timer_.isActive()) timer_.start(kGatherMs);
}

bool NoticeGatherer::hasWaiting() const {
    return std::any_of(waiting_.begin(), waiting_.end(), [](const QStringList& devices) { return !devices.isEmpty(); });
}

void NoticeGatherer::flush() {
    if (!hasWaiting()) return;
    const qint64 now = clock_();
    if (anyNotice_ && now - lastNoticeMs_ < kLeastGapMs) {
        timer_.start(int(lastNoticeMs_ + kLeastGapMs - now));
        return;
    }
    timer_.stop();
    QStringList lines;
    int devices = 0;
    for (NoticeKind kind : {NoticeKind::Missing, NoticeKind::Back, NoticeKind::New}) {
        QStringList& names = waiting_[std::size_t(kind)];
        if (names.isEmpty()) continue;
        lines << noticeLine(kind, names);
        devices += int(names.size());
        names.clear();
    }
    anyNotice_ = true;
    lastNoticeMs_ = now;
    notifier_.notify(lines.size() == 1 ? lines.first().section(u':', 0, 0)
                                       : QStringLiteral("%1 devices changed").arg(devices),
                     lines.join(u'\n'));
}

QString noticeLine(NoticeKind kind, const QStringList& devices) {
    const qsizetype count = devices.size();
    const bool one = count == 1;
    QString what;
    switch (kind) {
    case NoticeKind::Missing: what = one ? QStringLiteral("1 device gone") : QStringLiteral("%1 devices gone").arg(count); break;
    case NoticeKind::Back: what = one ? QStringLiteral("1 device back") : QStringLiteral("%1 devices back").arg(count); break;
    case NoticeKind::New:
        what = one ? QStringLiteral("1 device not in the inventory")
                   : QStringLiteral("%1 devices not in the inventory").arg(count);
        break;
    }
    const QStringList named = devices.mid(0, NoticeGatherer::kMostNames);
    QString list = named.join(QStringLiteral(", "));
    if (count > named.size()) list += QStringLiteral(" and %1 more").arg(count - named.size());
    return what + QStringLiteral(": ") + list;
}
