#include "decoder/warm_up.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "decoder/signal_chain.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"
#include "morse/morse_facts.h"

namespace keytalk::decoding {
namespace {

constexpr std::u16string_view kText = u"CQ CQ DE G4KTW G4KTW K = GM OM TNX FER CALL = UR RST 579 579 = NAME JUDY";

// Keyed sound through the first filter and the mixer at its tone: what the
// warm-up keeps.
struct Mixed {
    std::vector<Complex> samples;
    double rate = 0;
};

Mixed mixed(const std::vector<float>& sound, const testing::Keying& keying) {
    const int factor = firstFactor(keying.sampleRate);
    FirstFilter first(factor);
    Mixer mixer(static_cast<double>(keying.sampleRate) / factor);
    mixer.setTone(keying.toneHz);
    Mixed result;
    result.rate = static_cast<double>(keying.sampleRate) / factor / kBasebandDecimation;
    for (const float sample : sound) {
        if (const std::optional<float> filtered = first.push(sample)) {
            if (const std::optional<Complex> out = mixer.push(*filtered)) {
                result.samples.push_back(*out);
            }
        }
    }
    return result;
}

struct WarmUpCase {
    const char* name;
    testing::Keying keying;
    double snrDb;      // no noise above 100
    double wpmWithin;  // how near the speed comes, as a share, when just clear
    double within;     // how near the character gap comes, as a share
    // Standing clear, it settles sooner, its fit decisive early: far clear
    // (a clarity of 1000), and just clear (150), from a few more marks.
    bool sooner;
    bool soonerJustClear;
};

void PrintTo(const WarmUpCase& warmUp, std::ostream* out) { *out << warmUp.name; }

class WarmUpTest : public ::testing::TestWithParam<WarmUpCase> {};

// The warm-up settles before the sound is over, on the speed keyed, and
// tells the live reader whether the phase runs on; from a station that
// stands clear of the noise (as the tone search tells), sooner and as
// well, and the clearer the sooner. Hand-sent, a few marks fewer give the
// speed less closely, as their lengths are drawn at random. With a
// machine's timing each mark starts a whole number of dot pairs after the
// last; at 30 WPM and 700 Hz a pair is 56 whole turns, and fresh starts
// sound just like a phase running on, so the tone is 656.25 Hz: half a
// turn more a pair.
TEST_P(WarmUpTest, LearnsTheSpeedBeforeTheSoundIsOver) {
    const testing::Keying& keying = GetParam().keying;
    std::vector<float> sound = testing::synthesize(TextToMorse(kText), keying);
    if (GetParam().snrDb < 100) {
        testing::addNoise(sound, testing::noiseSigma(GetParam().snrDb, keying.amplitude, keying.sampleRate), 3);
    }
    const Mixed heard = mixed(sound, keying);
    std::vector<std::size_t> settled;
    for (const double clarity : {0.0, 150.0, 1000.0}) {
        SCOPED_TRACE(::testing::Message() << "clarity " << clarity);
        WarmUp warmUp(heard.rate);
        std::optional<WarmUp::Learnt> learnt;
        std::size_t kept = 0;
        while (!learnt && kept < heard.samples.size()) {
            learnt = warmUp.keep(heard.samples[kept++], clarity);
        }
        ASSERT_TRUE(learnt) << "not settled in " << static_cast<double>(kept) / heard.rate << " s";
        EXPECT_TRUE(learnt->speedKnown);
        // Only just clear, it settles on fewer marks.
        const double wpmWithin = clarity == 150 ? GetParam().wpmWithin : 0.03;
        EXPECT_NEAR(wpmOfDot(learnt->timing.dot) / keying.wpm, 1, wpmWithin);
        const double gapUnit =
            keying.effectiveWpm > 0
                ? (60 / keying.effectiveWpm - kCharacterUnitsPerWord * dotSeconds(keying.wpm)) / kGapUnitsPerWord
                : dotSeconds(keying.wpm);
        EXPECT_NEAR(learnt->timing.characterGap / (kCharacterGapUnits * gapUnit), 1, GetParam().within);
        EXPECT_EQ(learnt->hearing.learnt.coherent, !keying.phaseRestarts);
        EXPECT_EQ(warmUp.takeKept().size(), kept);
        settled.push_back(kept);
    }
    if (GetParam().soonerJustClear) {
        EXPECT_LT(settled[1], settled[0]);
    } else {
        EXPECT_EQ(settled[1], settled[0]);
    }
    if (GetParam().sooner) {
        EXPECT_LT(settled[2], settled[1]);
    } else {
        EXPECT_EQ(settled[2], settled[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WarmUpTest,
    ::testing::Values(
        WarmUpCase{"clean_at_12", testing::Keying{.wpm = 12}, 200, 0.03, 0.03, true, true},
        WarmUpCase{"clean_at_30_phase_restarting", testing::Keying{.wpm = 30, .toneHz = 656.25, .phaseRestarts = true},
                   200, 0.03, 0.03, true, true},
        WarmUpCase{"farnsworth_20_at_10", testing::Keying{.wpm = 20, .effectiveWpm = 10}, 200, 0.03, 0.03, true, true},
        WarmUpCase{"hand_sent_at_18", testing::Keying{.wpm = 18, .jitter = 0.15, .phaseRestarts = true}, 200, 0.05, 0.1,
                   false, true},
        WarmUpCase{"at_0_db", testing::Keying{.wpm = 22}, 0, 0.03, 0.03, false, false}),
    [](const ::testing::TestParamInfo<WarmUpCase>& info) { return std::string(info.param.name); });

// Noise never settles, however long it goes on, and Morse after any length
// of it is learnt as if it had come first: only the last half minute or so
// of the noise is kept.
TEST(WarmUpTest, WaitsThroughNoiseForMorse) {
    testing::Keying keying;
    keying.wpm = 25;
    keying.leadingSilence = 150;
    std::vector<float> sound = testing::synthesize(TextToMorse(kText), keying);
    testing::addNoise(sound, testing::noiseSigma(0, keying.amplitude, keying.sampleRate), 12);
    const Mixed heard = mixed(sound, keying);
    WarmUp warmUp(heard.rate);
    std::optional<WarmUp::Learnt> learnt;
    std::size_t kept = 0;
    while (!learnt && kept < heard.samples.size()) {
        learnt = warmUp.keep(heard.samples[kept++]);
    }
    ASSERT_TRUE(learnt) << "not settled";
    const double settled = static_cast<double>(kept) / heard.rate;
    EXPECT_GT(settled, keying.leadingSilence);
    EXPECT_LT(settled, keying.leadingSilence + 20);
    EXPECT_NEAR(wpmOfDot(learnt->timing.dot) / keying.wpm, 1, 0.03);
    EXPECT_LT(static_cast<double>(warmUp.takeKept().size()) / heard.rate, 50);
}

struct EndCase {
    const char* name;
    std::u16string_view text;  // nothing for noise alone
    double noiseSigma;
    bool heard;
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

class WarmUpEndTest : public ::testing::TestWithParam<EndCase> {};

// A sound too short to settle on is heard at its end if it held timing;
// noise, or silence, is not.
TEST_P(WarmUpEndTest, HearsAShortSoundOnlyIfItHeldTiming) {
    testing::Keying keying;
    keying.wpm = 30;
    std::vector<float> sound =
        GetParam().text.empty()
            ? std::vector<float>(std::size_t{60} * static_cast<std::size_t>(keying.sampleRate), 0.0F)
            : testing::synthesize(TextToMorse(GetParam().text), keying);
    if (GetParam().noiseSigma > 0) {
        testing::addNoise(sound, GetParam().noiseSigma, 5);
    }
    const Mixed heard = mixed(sound, keying);
    WarmUp warmUp(heard.rate);
    for (const Complex sample : heard.samples) {
        ASSERT_FALSE(warmUp.keep(sample));
    }
    const std::optional<WarmUp::Learnt> learnt = warmUp.end();
    ASSERT_EQ(learnt.has_value(), GetParam().heard);
    if (learnt) {
        EXPECT_TRUE(learnt->speedKnown);
        EXPECT_NEAR(wpmOfDot(learnt->timing.dot) / keying.wpm, 1, 0.03);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WarmUpEndTest,
                         ::testing::Values(EndCase{"sos", u"SOS", 0, true},
                                           EndCase{"cq_in_a_little_noise", u"CQ", 0.05, true},
                                           EndCase{"a_minute_of_noise", u"", 0.3, false},
                                           EndCase{"a_minute_of_silence", u"", 0, false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keytalk::decoding
