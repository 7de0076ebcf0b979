#include "decoder/speed_learning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseband.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"
#include "morse/morse_facts.h"

namespace keytalk::decoding {
namespace {

constexpr double kRate = 500;

std::vector<Complex> keyed(const testing::Keying& keying, double noisePower) {
    const std::u16string morse = TextToMorse(u"CQ CQ DE G4KTW G4KTW K = UR RST 579 579 = NAME JUDY");
    testing::Baseband signal;
    signal.noisePower = noisePower;
    return testing::baseband(testing::sampledSpans(testing::keyedSpans(morse, keying), kRate), signal, 250, 250);
}

struct SpeedCase {
    const char* name;
    double wpm;
    double effectiveWpm;
    double noisePower;  // per sample, of a tone of amplitude 1
};

class LearnSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

// However fast, the ladder of filters finds the speed: from a filter far
// off, the marks still cut well enough for the fit, and the filter of the
// dot found then hears them best.
TEST_P(LearnSpeedTest, FindsTheSpeedAtAnyRung) {
    testing::Keying keying;
    keying.wpm = GetParam().wpm;
    keying.effectiveWpm = GetParam().effectiveWpm;
    const Study learnt = learnSpeed(keyed(keying, GetParam().noisePower), kRate);
    EXPECT_NEAR(wpmOfDot(learnt.timing.dot()) / GetParam().wpm, 1, 0.03);
    EXPECT_TRUE(heardTiming(learnt));
    EXPECT_GT(learnt.levels.mark, learnt.levels.space);
}

INSTANTIATE_TEST_SUITE_P(Cases, LearnSpeedTest,
                         ::testing::Values(SpeedCase{"clean_at_5", 5, 0, 0}, SpeedCase{"clean_at_13", 13, 0, 0},
                                           SpeedCase{"clean_at_28", 28, 0, 0}, SpeedCase{"clean_at_45", 45, 0, 0},
                                           SpeedCase{"farnsworth_25_at_10", 25, 10, 0},
                                           SpeedCase{"noisy_at_20", 20, 0, 2}, SpeedCase{"noisy_at_35", 35, 0, 1}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST(LearnSpeedTest, NoiseAloneIsNotTiming) {
    testing::Baseband signal;
    signal.noisePower = 1;
    signal.seed = 4;
    const Study learnt = learnSpeed(testing::baseband({}, signal, 20 * 500, 0), kRate);
    EXPECT_FALSE(heardTiming(learnt));
}

// A filter much longer than the dot merges the marks: its study scores
// worse than one of the right length.
TEST(StudyTest, TheRightFilterScoresBest) {
    testing::Keying keying;
    keying.wpm = 25;
    const std::vector<Complex> samples = keyed(keying, 1);
    const double right = score(study(samples, dotSeconds(25), kRate));
    EXPECT_GT(right, score(study(samples, 4 * dotSeconds(25), kRate)));
    EXPECT_GT(right, score(study(samples, dotSeconds(25) / 3, kRate)));
}

}  // namespace
}  // namespace keytalk::decoding
