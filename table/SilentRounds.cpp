#include "table/SilentRounds.h"

SilentRounds::SilentRounds(int roundsBeforeGone) : roundsBeforeGone_(roundsBeforeGone) {
    Q_ASSERT(roundsBeforeGone >= 1);
}

void SilentRounds::startRound(qint64 startMSecs) {
    ++round_;
    latestStartMSecs_ = startMSecs;
    roundStarts_.push_back(startMSecs);
    // Heard before the oldest kept start: that many whole rounds went by since.
    if (roundStarts_.size() > std::size_t(roundsBeforeGone_)) {
        goneBeforeMSecs_ = roundStarts_.front();
        roundStarts_.erase(roundStarts_.begin());
    }
}

void SilentRounds::clear() {
    round_ = 0;
    roundStarts_.clear();
    goneBeforeMSecs_ = 0;
    latestStartMSecs_ = 0;
}
