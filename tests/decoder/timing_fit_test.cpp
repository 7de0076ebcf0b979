#include "decoder/timing_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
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
    writer.restart({dotSeconds(keying.wpm), characterGapOf(keying)});
    for (const testing::KeyedSpan& span : heard) {
        span.keyed ? writer.mark(span.seconds) : writer.gap(span.seconds);
    }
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
    writer.restart({0.06, 0.18});
    writer.mark(0.06);
    writer.gap(0.06);
    writer.mark(0.18);
    writer.gapSoFar(0.1);
    EXPECT_EQ(writer.takeText(), u"");
    writer.gapSoFar(0.13);
    EXPECT_EQ(writer.takeText(), u".-   ");
    // The gap's end breaks no word that was not heard.
    writer.gap(0.2);
    writer.finish();
    EXPECT_EQ(writer.takeText(), u"");
}

// A sender who changes speed, as the writer hears it: the marks and gaps of
// kText at one speed, a word gap at the next, and kAfter at that.
constexpr std::u16string_view kAfter = u"QTH NR OXFORD = RIG IS HOMEBREW 5 WATTS";

std::vector<testing::KeyedSpan> changingSpeed(double before, double after) {
    std::vector<testing::KeyedSpan> heard = spans({.wpm = before});
    heard.push_back({false, kWordGapUnits * dotSeconds(after)});
    const std::vector<testing::KeyedSpan> later = testing::keyedSpans(TextToMorse(kAfter), {.wpm = after});
    heard.insert(heard.end(), later.begin(), later.end());
    return heard;
}

struct Restarted {
    double before;
    double after;
    // How many marks and gaps of the new speed come before the timing is
    // restarted at it; none for never.
    std::optional<std::size_t> restartAfter;
};

class HoldingBackTest : public ::testing::TestWithParam<Restarted> {};

// Text taken after every mark and gap comes to the whole text, once: the
// text held back is neither lost nor written twice, whether a restart
// writes it afresh or the holding ends without one. Every mark comes out
// once; where the timing is restarted at the new speed even the first
// words after the change read right, and where it is not, the text is as
// if taken all at the end.
TEST_P(HoldingBackTest, WritesWhatWasHeldOnceOnly) {
    const Restarted change = GetParam();
    const std::vector<testing::KeyedSpan> heard = changingSpeed(change.before, change.after);
    const std::size_t changeAt = spans({.wpm = change.before}).size();
    const Timing at{dotSeconds(change.before), kCharacterGapUnits * dotSeconds(change.before)};
    MorseWriter writer;
    writer.restart(at);
    MorseWriter whole;  // whose text is taken only at the end
    whole.restart(at);
    std::u16string taken;
    bool held = false;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (change.restartAfter && i == changeAt + 1 + *change.restartAfter) {
            EXPECT_TRUE(writer.holding()) << "the change is suspected";
            const Timing after{dotSeconds(change.after), kCharacterGapUnits * dotSeconds(change.after)};
            writer.restart(after);
            whole.restart(after);
        }
        for (MorseWriter* each : {&writer, &whole}) {
            heard[i].keyed ? each->mark(heard[i].seconds) : each->gap(heard[i].seconds);
        }
        held = held || writer.holding();
        EXPECT_TRUE(i > changeAt || !writer.holding()) << "steady timing holds nothing back";
        taken += writer.takeText();
    }
    writer.finish();
    whole.finish();
    taken += writer.takeText();
    EXPECT_TRUE(held);
    // Every mark heard is written once, whatever it was read as.
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](char16_t c) { return c == u'.' || c == u'-'; }),
              std::count_if(heard.begin(), heard.end(), [](const testing::KeyedSpan& span) { return span.keyed; }));
    if (change.restartAfter) {
        EXPECT_EQ(taken, TextToMorse(std::u16string(kText) + u" " + std::u16string(kAfter)));
    } else {
        EXPECT_EQ(taken, whole.takeText());
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, HoldingBackTest,
                         ::testing::Values(Restarted{15, 30, 12}, Restarted{15, 30, 1}, Restarted{12, 30, 10},
                                           Restarted{30, 15, 6}, Restarted{20, 40, 20}, Restarted{15, 30, std::nullopt},
                                           Restarted{30, 15, std::nullopt}),
                         [](const ::testing::TestParamInfo<Restarted>& info) {
                             return "from_" + std::to_string(static_cast<int>(info.param.before)) + "_to_" +
                                    std::to_string(static_cast<int>(info.param.after)) + "_restart_" +
                                    (info.param.restartAfter ? std::to_string(*info.param.restartAfter) : "never");
                         });

// A hand's mark too long for the timing, in the last group before the
// sender speeds up, starts the holding in the middle of that group: the
// restart at the new speed writes afresh only what fits it better, and the
// group keeps the reading the old timing gave it.
TEST(MorseWriterTest, TheGroupOpenWhenTheHoldingBeganKeepsTheReadingThatFitsIt) {
    std::vector<testing::KeyedSpan> heard = changingSpeed(20, 40);
    const std::size_t changeAt = spans({.wpm = 20}).size();
    const std::size_t longMark = changeAt - 1;  // a dash of the last group, after a gap within it
    ASSERT_TRUE(heard[longMark].keyed && heard[longMark].seconds > 2 * dotSeconds(20));
    heard[longMark].seconds *= 1.4;
    MorseWriter writer;
    writer.restart({dotSeconds(20), kCharacterGapUnits * dotSeconds(20)});
    std::u16string taken;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (i == changeAt + 5) {
            EXPECT_TRUE(writer.holding());
            writer.restart({dotSeconds(40), kCharacterGapUnits * dotSeconds(40)});
        }
        heard[i].keyed ? writer.mark(heard[i].seconds) : writer.gap(heard[i].seconds);
        taken += writer.takeText();
    }
    writer.finish();
    taken += writer.takeText();
    EXPECT_EQ(taken, TextToMorse(std::u16string(kText) + u" " + std::u16string(kAfter)));
}

// While the text is held back none of it comes out; what came before the
// change came out as it was heard.
TEST(MorseWriterTest, WhatIsHeldBackWaitsForTheHoldingToEnd) {
    const std::vector<testing::KeyedSpan> heard = changingSpeed(15, 30);
    const std::size_t changeAt = spans({.wpm = 15}).size();
    MorseWriter writer;
    writer.restart({dotSeconds(15), kCharacterGapUnits * dotSeconds(15)});
    std::u16string before;
    std::size_t i = 0;
    for (; i <= changeAt; ++i) {
        heard[i].keyed ? writer.mark(heard[i].seconds) : writer.gap(heard[i].seconds);
        before += writer.takeText();
    }
    EXPECT_EQ(before, TextToMorse(kText));
    for (; i < heard.size(); ++i) {
        heard[i].keyed ? writer.mark(heard[i].seconds) : writer.gap(heard[i].seconds);
        if (!writer.holding()) {
            break;
        }
        EXPECT_EQ(writer.takeText(), u"") << "after " << i - changeAt << " of the new speed";
    }
    EXPECT_GT(i, changeAt + 10) << "held for a few marks at least";
}

// The reader, at the old speed, cuts each mark of a much slower sender
// into pieces longer than a dash with slivers of gap between: that is held
// back until the speed checks catch up, far longer than other misfits,
// and a rewind drops it all and says how much to read again. Only the
// keyed time counts: noise cuts some pieces short.
// Each `piece` followed by `shortPieces` of `shortPiece`, with slivers of
// gap between.
std::vector<testing::KeyedSpan> cutIntoPieces(double seconds, double piece, int shortPieces = 0,
                                              double shortPiece = 0) {
    constexpr double kSliver = 0.008;
    const double each = piece + kSliver + shortPieces * (shortPiece + kSliver);
    const auto count = static_cast<std::size_t>(std::ceil(seconds / each));
    std::vector<testing::KeyedSpan> pieces;
    for (std::size_t i = 0; i < count; ++i) {
        pieces.push_back({true, piece});
        pieces.push_back({false, kSliver});
        for (int j = 0; j < shortPieces; ++j) {
            pieces.push_back({true, shortPiece});
            pieces.push_back({false, kSliver});
        }
    }
    return pieces;
}

TEST(MorseWriterTest, HoldsBackAMuchSlowerSenderUntilRewoundAndWritesWhatIsReadAgain) {
    const testing::Keying at50{.wpm = 50};
    MorseWriter writer;
    writer.restart({dotSeconds(50), kCharacterGapUnits * dotSeconds(50)});
    std::vector<testing::KeyedSpan> heard = spans(at50);
    heard.push_back({false, kWordGapUnits * dotSeconds(50)});
    std::u16string taken;
    for (const testing::KeyedSpan& span : heard) {
        span.keyed ? writer.mark(span.seconds) : writer.gap(span.seconds);
        taken += writer.takeText();
    }
    EXPECT_EQ(MorseToText(taken), std::u16string(kText)) << "all written before the change";
    const std::vector<testing::KeyedSpan> pieces = cutIntoPieces(15, 5 * dotSeconds(50), 2, dotSeconds(50));
    double piecesSeconds = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A speed check that finds only the old speed again, the timing
        // having strayed with the long marks, holds on too.
        if (i == pieces.size() / 2) {
            writer.restart({dotSeconds(50), kCharacterGapUnits * dotSeconds(50)});
        }
        const testing::KeyedSpan& span = pieces[i];
        span.keyed ? writer.mark(span.seconds) : writer.gap(span.seconds);
        piecesSeconds += span.seconds;
        EXPECT_TRUE(writer.holding()) << "after " << piecesSeconds << " s";
        EXPECT_EQ(writer.takeText(), u"");
    }
    const Timing at5{dotSeconds(5), kCharacterGapUnits * dotSeconds(5)};
    const std::optional<MorseWriter::ReadAgain> again = writer.rewind(at5);
    ASSERT_TRUE(again.has_value());
    EXPECT_NEAR(again->seconds, piecesSeconds, 1e-9);
    EXPECT_FALSE(again->fromGap);
    EXPECT_FALSE(writer.holding());
    EXPECT_NEAR(writer.timing().dot(), dotSeconds(5), 1e-12);
    // What the sound read again at the new speed holds.
    for (const testing::KeyedSpan& span : testing::keyedSpans(TextToMorse(kAfter), {.wpm = 5})) {
        span.keyed ? writer.mark(span.seconds) : writer.gap(span.seconds);
    }
    writer.finish();
    EXPECT_EQ(MorseToText(taken + writer.takeText()), std::u16string(kText) + u" " + std::u16string(kAfter));
}

// Misfits that say nothing of a slower sender, as noise cuts marks, are
// held back no longer than before; a rewind without anything held reads
// nothing again.
TEST(MorseWriterTest, HoldsOtherMisfitsBackOnlyAFewSeconds) {
    MorseWriter writer;
    writer.restart({dotSeconds(50), kCharacterGapUnits * dotSeconds(50)});
    for (const testing::KeyedSpan& span : spans({.wpm = 50})) {
        span.keyed ? writer.mark(span.seconds) : writer.gap(span.seconds);
    }
    double heldFor = 0;
    for (const testing::KeyedSpan& span : cutIntoPieces(15, 2 * dotSeconds(50))) {
        span.keyed ? writer.mark(span.seconds) : writer.gap(span.seconds);
        if (!writer.holding()) {
            break;
        }
        heldFor += span.seconds;
    }
    EXPECT_GT(heldFor, 1.0);
    EXPECT_LT(heldFor, 6.0);
    EXPECT_FALSE(writer.rewind({dotSeconds(5), kCharacterGapUnits * dotSeconds(5)}).has_value());
}

}  // namespace
}  // namespace keytalk::decoding
