#include "table/FreshnessTracker.h"
#include "table/SilentRounds.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Rows = std::vector<int>;

TEST(FreshnessTracker, ARowGoesGoneAfterThreeSilentRoundsAndComesBackWhenHeard) {
    FreshnessTracker tracker;
    tracker.insertRows(0, 2);  // heard in round 0
    // Row 1 answers every round; row 0 falls silent after round 0.
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(tracker.startRound(), Rows{}) << "after round " << round - 1;
        tracker.heard(1);
    }
    EXPECT_EQ(tracker.startRound(), Rows{0}) << "rounds 1, 2 and 3 went by without it";
    EXPECT_TRUE(tracker.isGone(0));
    EXPECT_FALSE(tracker.isGone(1));
    tracker.heard(1);
    EXPECT_EQ(tracker.startRound(), Rows{}) << "a gone row is reported once";

    EXPECT_TRUE(tracker.heard(0)) << "back";
    EXPECT_FALSE(tracker.isGone(0));
    EXPECT_FALSE(tracker.heard(0)) << "heard twice in a round, back once";
    tracker.heard(1);
    EXPECT_EQ(tracker.round(), 5);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(tracker.startRound(), Rows{});
    EXPECT_EQ(tracker.startRound(), (Rows{0, 1})) << "three silent rounds again";
}

TEST(FreshnessTracker, FollowsRowsAsTheyMove) {
    FreshnessTracker tracker;
    tracker.insertRows(0, 1);                                    // A, round 0
    for (int round = 0; round < 2; ++round) tracker.startRound();
    tracker.insertRows(0, 2);                                    // X Y A, in round 2
    tracker.insertRows(3, 1);                                    // X Y A B
    tracker.startRound();
    EXPECT_EQ(tracker.startRound(), Rows{2}) << "A, now third, missed rounds 1 to 3";
    tracker.removeRows(0, 1);                                    // Y A B
    EXPECT_EQ(tracker.rowCount(), 3);
    EXPECT_TRUE(tracker.isGone(1));
    EXPECT_FALSE(tracker.isGone(0));
    EXPECT_FALSE(tracker.isGone(2));
    EXPECT_EQ(tracker.startRound(), Rows{});
    EXPECT_EQ(tracker.startRound(), (Rows{0, 2})) << "Y and B, heard in round 2, missed 3 to 5";
    tracker.removeRows(1, 2);
    EXPECT_TRUE(tracker.heard(0)) << "Y is back";
}

TEST(FreshnessTracker, ClearKeepsCountingRounds) {
    FreshnessTracker tracker;
    tracker.insertRows(0, 3);
    for (int round = 0; round < 5; ++round) tracker.startRound();
    tracker.clear();
    EXPECT_EQ(tracker.rowCount(), 0);
    EXPECT_EQ(tracker.round(), 5);
    tracker.insertRows(0, 1);  // heard in round 5, not in round 0
    for (int round = 0; round < 3; ++round) EXPECT_EQ(tracker.startRound(), Rows{});
    EXPECT_EQ(tracker.startRound(), Rows{0});
}

TEST(FreshnessTracker, CountsTheRoundsItIsGiven) {
    FreshnessTracker tracker(1);
    tracker.insertRows(0, 1);  // heard in round 0
    EXPECT_EQ(tracker.startRound(), Rows{});
    EXPECT_EQ(tracker.startRound(), Rows{0}) << "round 1 went by without it";
}

// The one rule both the window's table (by time) and the tracker (by round)
// ask: a row heard in round 1, at 150 ms, with rounds starting every 100 ms,
// is gone once N whole rounds went by without it, whatever N.
TEST(SilentRounds, GoneAfterTheGivenNumberOfSilentRoundsByRoundAndByTime) {
    EXPECT_EQ(SilentRounds().roundsBeforeGone(), 3);
    for (const int n : {1, 3, 20}) {
        SilentRounds rounds(n);
        EXPECT_FALSE(rounds.anyCanBeGone());
        for (int round = 1; round <= n + 3; ++round) {
            rounds.startRound(100 * round);
            const bool gone = round - 2 >= n;  // the whole rounds 2 .. round - 1 went by
            EXPECT_EQ(rounds.round(), round);
            EXPECT_EQ(rounds.isGoneSinceRound(1), gone) << n << " rounds, in round " << round;
            EXPECT_EQ(rounds.isGoneSince(150), gone) << n << " rounds, in round " << round;
            EXPECT_FALSE(rounds.isGoneSinceRound(round)) << "heard in the round under way";
            EXPECT_FALSE(rounds.isGoneSince(100 * round)) << "heard as the round started";
        }
        EXPECT_TRUE(rounds.anyCanBeGone());
        EXPECT_FALSE(rounds.isGoneSince(0)) << "a row that says nothing of its hearing";
        rounds.clear();
        EXPECT_EQ(rounds.round(), 0);
        EXPECT_FALSE(rounds.anyCanBeGone());
        EXPECT_FALSE(rounds.isGoneSince(150));
    }
}

// A row whose device announces itself every so often is gone once N rounds
// and N of its own intervals went by silent, never after N rounds that are
// shorter than its interval: the same in the tracker (by round) and in the
// rule by time. The row is heard halfway through round 1; rounds start every
// `roundMSecs`.
struct IntervalCase {
    const char* name;
    int roundMSecs;
    int intervalMSecs;
    int roundsBeforeGone;
    qint64 firstGoneAtMSecs;  // the start of the first round it is gone in
};
void PrintTo(const IntervalCase& c, std::ostream* out) { *out << c.name; }

class SilentIntervals : public testing::TestWithParam<IntervalCase> {};

TEST_P(SilentIntervals, GoneAfterTheLongerOfTheRoundsAndTheIntervals) {
    const IntervalCase& c = GetParam();
    SilentRounds rounds(c.roundsBeforeGone);
    FreshnessTracker tracker(c.roundsBeforeGone);
    tracker.insertRows(0, 1);
    const qint64 heardAt = c.roundMSecs + c.roundMSecs / 2;
    qint64 goneByRound = 0, goneByTime = 0, goneInTracker = 0;
    for (int round = 1; round <= 1000 && !(goneByRound && goneByTime && goneInTracker); ++round) {
        const qint64 start = qint64(round) * c.roundMSecs;
        rounds.startRound(start);
        if (tracker.startRound(start) == Rows{0}) goneInTracker = start;
        if (round == 1) tracker.heard(0, heardAt, c.intervalMSecs);
        if (!goneByRound && rounds.isGoneSinceRound(1, heardAt, c.intervalMSecs)) goneByRound = start;
        if (!goneByTime && rounds.isGoneSince(heardAt, c.intervalMSecs)) goneByTime = start;
    }
    EXPECT_EQ(goneByRound, c.firstGoneAtMSecs);
    EXPECT_EQ(goneByTime, c.firstGoneAtMSecs);
    EXPECT_EQ(goneInTracker, c.firstGoneAtMSecs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentIntervals,
    testing::Values(
        // Heard at 3 s: three intervals end at 33 s, the next round starts at 34 s.
        IntervalCase{"SacnRoundsOfTwoSeconds", 2000, 10000, 3, 34000},
        IntervalCase{"NoIntervalRoundsAlone", 2000, 0, 3, 10000},
        IntervalCase{"RoundsLongerThanTheInterval", 20000, 10000, 3, 100000},
        IntervalCase{"PtpTwoSecondsOneRound", 500, 2000, 1, 3000},
        IntervalCase{"TwentyRounds", 1000, 10000, 20, 202000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
