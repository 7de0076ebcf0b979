/*
 * Keys a known sentence as marks and gaps of exact length and checks the dot, character gap and
 * spread learnt from them, then the Morse written from such spans. No sound is involved, so an
 * error points at the fit or the writer and not at the filters. The estimator only collects spans
 * until it is asked to fit: fitAnew searches from scratch, while follow adjusts a timing already
 * held. The writer tests mostly set the timing first, so that they judge the reading of spans
 * apart from the learning.
 */
#include "decoder/timing_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "decoder/morse_writer.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"
#include "morse/morse_facts.h"

namespace keytalk::decoding {
namespace {

constexpr std::u16string_view kText = u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 73";

std::vector<testing::KeyedSpan> spans(const testing::Keying& keying) {
    return testing::keyedSpans(TextToMorse(kText), keying);
}

// The gap that follows each group in standard timing, stretched by
// Farnsworth timing to meet the slower speed.
double characterGapOf(const testing::Keying& keying) {
    // Characters are keyed at the full speed and only the gaps stretch. At 20 WPM slowed to 10, a
    // word lasts 6 s and the dot 0.06 s; with 31 units of a standard word inside characters and 19
    // in gaps, (6 - 1.86) / 19 gives a gap unit of about 0.218 s, so a character gap of about 0.65
    // s instead of 0.18 s.
    const double dot = dotSeconds(keying.wpm);
    if (keying.effectiveWpm <= 0) {
        return kCharacterGapUnits * dot;
    }
    const double word = 60 / keying.effectiveWpm;
    return kCharacterGapUnits * (word - kCharacterUnitsPerWord * dot) / kGapUnitsPerWord;
}

// Only stores the spans; the caller must still ask for a fit before reading the timing.
void hear(TimingEstimator& timing, const std::vector<testing::KeyedSpan>& heard) {
    for (const testing::KeyedSpan& span : heard) {
        if (span.keyed) {
            timing.addMark(span.seconds);
        } else {
            timing.addGap(span.seconds);
        }
    }
}

struct FitCase {
    const char* name;
    testing::Keying keying;
    double within;    // how near the dot and the character gap come, as a share
    double mostCost;  // gaps between groups cost a little even when clean
};

// GoogleTest finds this by the namespace of its argument and shows the name when a case fails,
// instead of the raw bytes.
void PrintTo(const FitCase& fit, std::ostream* out) { *out << fit.name; }

class TimingFitTest : public ::testing::TestWithParam<FitCase> {};

// A sender not heard before, starting from a guess far off: the fit looks
// at every speed.
TEST_P(TimingFitTest, FitAnewFindsTheDotAndTheCharacterGap) {
    const testing::Keying& keying = GetParam().keying;
    // These dots belong to 60 and 4.8 WPM, beyond both ends of the 5 to 40 WPM tested, so each
    // case is approached from either side.
    for (const double guess : {0.02, 0.25}) {
        TimingEstimator timing(guess);
        hear(timing, spans(keying));
        timing.fitAnew();
        EXPECT_NEAR(timing.dot() / dotSeconds(keying.wpm), 1, GetParam().within) << "from " << guess;
        EXPECT_NEAR(timing.characterGap() / characterGapOf(keying), 1, GetParam().within) << "from " << guess;
        EXPECT_LT(timing.fitCost(), GetParam().mostCost) << "from " << guess;
    }
}

// The case with jitter gets wider bounds, since its spans scatter about the true lengths.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimingFitTest,
    ::testing::Values(FitCase{"machine_at_5", testing::Keying{.wpm = 5}, 0.01, 0.07},
                      FitCase{"machine_at_20", testing::Keying{.wpm = 20}, 0.01, 0.07},
                      FitCase{"machine_at_40", testing::Keying{.wpm = 40}, 0.01, 0.07},
                      FitCase{"farnsworth_20_at_10", testing::Keying{.wpm = 20, .effectiveWpm = 10}, 0.01, 0.07},
                      FitCase{"farnsworth_35_at_8", testing::Keying{.wpm = 35, .effectiveWpm = 8}, 0.01, 0.07},
                      FitCase{"hand_sent_20_percent", testing::Keying{.wpm = 18, .jitter = 0.2}, 0.05, 0.15}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(TimingFitTest, SpreadGrowsFromAMachineToAHand) {
    TimingEstimator machine;
    hear(machine, spans(testing::Keying{.wpm = 20}));
    machine.fitAnew();
    TimingEstimator hand;
    hear(hand, spans(testing::Keying{.wpm = 20, .jitter = 0.2}));
    hand.fitAnew();
    // Equality is exact because spans without jitter leave the spread resting on its lower limit.
    EXPECT_EQ(machine.spread(), kTightestSpread);
    // Even jitter of +-20 % has a deviation of 0.2 / sqrt(3) in its logarithm.
    EXPECT_NEAR(hand.spread(), 0.2 / std::sqrt(3.0), 0.03);
}

// The same estimator runs through all four speeds, so spans of the old speed must lose their hold
// before each check. A step from 20 to 22 WPM shortens the dot by 9 %, well outside the 2 %
// allowed.
TEST(TimingFitTest, FollowsTheSenderSpeedingUp) {
    TimingEstimator timing(dotSeconds(20));
    for (const double wpm : {20.0, 22.0, 24.0, 26.0}) {
        for (const testing::KeyedSpan& span : spans(testing::Keying{.wpm = wpm})) {
            span.keyed ? timing.addMark(span.seconds) : timing.addGap(span.seconds);
            timing.follow();
        }
        EXPECT_NEAR(timing.dot() / dotSeconds(wpm), 1, 0.02) << wpm << " WPM";
        EXPECT_NEAR(timing.characterGap() / characterGapOf(testing::Keying{.wpm = wpm}), 1, 0.03) << wpm << " WPM";
    }
}

// Once followed, the speed moves by a quarter at the most in one refit:
// noise does not carry it off.
TEST(TimingFitTest, FollowMovesTheDotAQuarterAtMost) {
    TimingEstimator timing(dotSeconds(10));
    const std::vector<testing::KeyedSpan> fast = spans(testing::Keying{.wpm = 40});
    for (std::size_t i = 0; i < 16; ++i) {
        fast[i].keyed ? timing.addMark(fast[i].seconds) : timing.addGap(fast[i].seconds);
    }
    // A single call after all the spans makes a single refit. The true dot is 0.03 s, but from
    // 0.12 s one step reaches only 0.096 s.
    timing.follow();
    EXPECT_NEAR(timing.dot(), dotSeconds(10) / 1.25, 1e-9);
}

TEST(TimingFitTest, FollowWaitsForEnoughMarks) {
    TimingEstimator timing(dotSeconds(10));
    timing.addMark(dotSeconds(30));
    timing.addGap(dotSeconds(30));
    timing.follow();
    // Exact equality shows that no refit took place: one mark and one gap leave the starting guess
    // as it was.
    EXPECT_EQ(timing.dot(), dotSeconds(10));
    EXPECT_EQ(timing.characterGap(), kCharacterGapUnits * dotSeconds(10));
}

TEST(TimingFitTest, RestartForgetsWhatWasHeard) {
    TimingEstimator timing;
    hear(timing, spans(testing::Keying{.wpm = 30}));
    timing.restart({dotSeconds(12), 0.5, 0.1});
    // With nothing heard since the restart, the fit must leave the given values alone. Had the
    // spans at 30 WPM survived, they would pull the dot from 0.1 s towards 0.04 s.
    timing.fitAnew();
    EXPECT_EQ(timing.timing().dot, dotSeconds(12));
    EXPECT_EQ(timing.timing().characterGap, 0.5);
    EXPECT_EQ(timing.timing().spread, 0.1);
}

TEST(TimingFollowerTest, LeavesOutTheSilenceBeforeTheFirstMark) {
    TimingFollower follower;
    for (int i = 0; i < 10; ++i) {
        follower.gap(0.5);
    }
    TimingFollower fresh;
    for (const testing::KeyedSpan& span : spans(testing::Keying{.wpm = 25})) {
        span.keyed ? follower.mark(span.seconds) : follower.gap(span.seconds);
        span.keyed ? fresh.mark(span.seconds) : fresh.gap(span.seconds);
    }
    EXPECT_NEAR(follower.timing().dot() / dotSeconds(25), 1, 0.01);
    // Compared exactly with a follower that never heard the silence: the ten leading gaps must
    // leave no trace at all, not merely a small one.
    EXPECT_EQ(follower.timing().dot(), fresh.timing().dot());
    EXPECT_EQ(follower.timing().characterGap(), fresh.timing().characterGap());
}

std::u16string write(const std::vector<testing::KeyedSpan>& heard, const testing::Keying& keying) {
    MorseWriter writer;
    writer.timing().restart({dotSeconds(keying.wpm), characterGapOf(keying)});
    for (const testing::KeyedSpan& span : heard) {
        span.keyed ? writer.mark(span.seconds) : writer.gap(span.seconds);
    }
    // Ends the group still open, which has no gap after it to do so; the text is taken only
    // afterwards.
    writer.finish();
    return writer.takeText();
}

TEST(MorseWriterTest, WritesTheMorseTextOfWhatWasKeyed) {
    for (const testing::Keying& each : {testing::Keying{.wpm = 20}, testing::Keying{.wpm = 25, .effectiveWpm = 10},
                                        testing::Keying{.wpm = 15, .jitter = 0.2}}) {
        EXPECT_EQ(write(spans(each), each), TextToMorse(kText)) << each.wpm << " WPM";
    }
}

// A group longer than any in the table is still written, and an endless
// run of dots cannot hold text back.
TEST(MorseWriterTest, WritesLongGroupsAndBreaksEndlessOnes) {
    const testing::Keying at20{.wpm = 20};
    EXPECT_EQ(write(testing::keyedSpans(u"........   .", at20), at20), u"........   .   ");
    const std::u16string dots(40, u'.');
    // Forty dots come out as 16, 16 and 8: the writer breaks the group itself after each sixteenth
    // sign, and finish closes the remaining eight.
    EXPECT_EQ(write(testing::keyedSpans(dots, at20), at20),
              std::u16string(16, u'.') + u"   " + std::u16string(16, u'.') + u"   " + std::u16string(8, u'.') + u"   ");
}

TEST(MorseWriterTest, AGapGoingOnEndsTheGroupOnceItIsLongEnough) {
    MorseWriter writer;
    writer.timing().restart({0.06, 0.18});
    writer.mark(0.06);
    writer.gap(0.06);
    writer.mark(0.18);
    // Reports the length so far of a gap still running. With a dot of 0.06 s and a character gap
    // of 0.18 s, 0.1 s may yet be a gap within the group, while 0.13 s is past the dividing point
    // and releases the text without waiting for the next mark.
    writer.gapSoFar(0.1);
    EXPECT_EQ(writer.takeText(), u"");
    writer.gapSoFar(0.13);
    EXPECT_EQ(writer.takeText(), u".-   ");
    // The gap's end breaks no word that was not heard.
    writer.gap(0.2);
    // The group has already been written, so finishing must not add a second ending.
    writer.finish();
    EXPECT_EQ(writer.takeText(), u"");
}

}  // namespace
}  // namespace keytalk::decoding
