#pragma once
// Rounds of probes sent again, and the one rule of when a row is gone: once
// `roundsBeforeGone` whole rounds went by without hearing from it. It is back
// as soon as it is heard again. The window's table asks by the time a row was
// last heard, the command line's tracker by the round it was last heard in;
// both count with this.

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

    // A row last heard in round `heardRound` (0: before the first round started).
    bool isGoneSinceRound(int heardRound) const { return round_ - heardRound > roundsBeforeGone_; }
    // A row last heard at `heardMSecs`; one that says nothing of it (0) is never gone.
    bool isGoneSince(qint64 heardMSecs) const {
        return goneBeforeMSecs_ != 0 && heardMSecs != 0 && heardMSecs < goneBeforeMSecs_;
    }
    // False while too few rounds ran for any row to be gone.
    bool anyCanBeGone() const { return goneBeforeMSecs_ != 0; }

private:
    int roundsBeforeGone_;
    int round_ = 0;
    // The starts of the latest rounds, the newest last, and the time before
    // which a row's last hearing makes it gone (0 while too few rounds ran).
    std::vector<qint64> roundStarts_;
    qint64 goneBeforeMSecs_ = 0;
};
