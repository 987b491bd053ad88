#pragma once
// Rounds of probes sent again, and the one rule of when a row is gone: once
// `roundsBeforeGone` whole rounds went by without hearing from it and, for a
// row whose device announces itself every so often (a listen-only protocol:
// sACN every 10 s, PTP as its messages say), once as many of its own
// intervals went by silent as well, so rounds shorter than its interval
// never make it gone. It is back as soon as it is heard again. The window's
// table asks by the time a row was last heard, the command line's tracker by
// the round it was last heard in and its time; both count with this.

#include <QtGlobal>

#include <vector>

class SilentRounds {
public:
    static constexpr int kDefaultRoundsBeforeGone = 3;

    explicit SilentRounds(int roundsBeforeGone = kDefaultRoundsBeforeGone);
    int roundsBeforeGone() const { return roundsBeforeGone_; }

    // A new round starts; its probe leaves at `startMSecs` (milliseconds since
    // the epoch; 0 when the caller counts rounds alone).
    void startRound(qint64 startMSecs = 0);
    // The rounds started so far.
    int round() const { return round_; }
    // No rounds started.
    void clear();

    // A row last heard in round `heardRound` (0: before the first round
    // started) at `heardMSecs`, announcing every `intervalMSecs` (0: it does
    // not say; then, or when the times are 0, the rounds alone count).
    bool isGoneSinceRound(int heardRound, qint64 heardMSecs = 0, int intervalMSecs = 0) const {
        return round_ - heardRound > roundsBeforeGone_ && outlastedIntervals(heardMSecs, intervalMSecs);
    }
    // A row last heard at `heardMSecs`; one that says nothing of it (0) is never gone.
    bool isGoneSince(qint64 heardMSecs, int intervalMSecs = 0) const {
        return goneBeforeMSecs_ != 0 && heardMSecs != 0 && heardMSecs < goneBeforeMSecs_ &&
               outlastedIntervals(heardMSecs, intervalMSecs);
    }
    // False while too few rounds ran for any row to be gone.
    bool anyCanBeGone() const { return goneBeforeMSecs_ != 0; }

private:
    // Whether, at the start of the latest round, `roundsBeforeGone` intervals
    // went by since `heardMSecs`.
    bool outlastedIntervals(qint64 heardMSecs, int intervalMSecs) const {
        return intervalMSecs <= 0 || heardMSecs == 0 || latestStartMSecs_ == 0 ||
               latestStartMSecs_ - heardMSecs >= qint64(roundsBeforeGone_) * intervalMSecs;
    }

    int roundsBeforeGone_;
    int round_ = 0;
    // The starts of the latest rounds, the newest last, and the time before
    // which a row's last hearing makes it gone (0 while too few rounds ran).
    std::vector<qint64> roundStarts_;
    qint64 goneBeforeMSecs_ = 0;
    qint64 latestStartMSecs_ = 0;
};
