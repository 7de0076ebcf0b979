#include "decoder/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <optional>
#include <random>
#include <vector>

#include "baseband.h"
#include "decoder/signal_chain.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"

namespace keytalk::decoding {
namespace {

// The envelope of runs alternately at `mark` and `space`, in complex
// Gaussian noise of deviation `noise`, as a matched filter gives it.
std::vector<float> twoLevels(double mark, double space, double noise, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> gauss(0, noise);
    std::vector<float> envelopes;
    for (int run = 0; run < 200; ++run) {
        const double level = run % 2 == 0 ? mark : space;
        const auto length = static_cast<std::size_t>(10 + generator() % 60);
        for (std::size_t i = 0; i < length; ++i) {
            envelopes.push_back(
                static_cast<float>(std::abs(std::complex<double>(level + gauss(generator), gauss(generator)))));
        }
    }
    return envelopes;
}

TEST(SplitLevelsTest, FindsBothLevelsOfAKeyedEnvelope) {
    const Split split = splitLevels(twoLevels(1.0, 0.2, 0.02, 1));
    EXPECT_NEAR(split.levels.mark, 1.0, 0.03);
    EXPECT_NEAR(split.levels.space, 0.2, 0.03);
    EXPECT_GT(split.separation, 0.95);
}

// Noise blurs the two levels, and noise alone has but one: the split
// tells them apart, which is how the speed learning knows a filter that
// hears the keying from one that does not.
TEST(SplitLevelsTest, SeparationFallsAsTheLevelsBlur) {
    const double clean = splitLevels(twoLevels(1.0, 0.2, 0.02, 2)).separation;
    const double blurred = splitLevels(twoLevels(1.0, 0.2, 0.2, 2)).separation;
    const double noiseAlone = splitLevels(twoLevels(0, 0, 0.3, 2)).separation;
    EXPECT_GT(clean, blurred + 0.1);
    EXPECT_GT(blurred, noiseAlone + 0.1);
    EXPECT_LT(noiseAlone, 0.7);
}

TEST(SplitLevelsTest, NothingToSplitGivesNoLevels) {
    for (const std::vector<float>& envelopes : {std::vector<float>{}, std::vector<float>(100, 0.0F)}) {
        const Split split = splitLevels(envelopes);
        EXPECT_EQ(split.levels.mark, 0);
        EXPECT_EQ(split.levels.space, 0);
        EXPECT_EQ(split.separation, 0);
    }
}

constexpr double kRate = 500;

// The runs a detector set to the timing and levels of `spans` cuts them
// into, after the silence before them.
std::vector<decoding::Run> detect(const std::vector<testing::SampledSpan>& spans, const testing::Baseband& signal,
                                  double dot, Levels levels) {
    KeyingDetector detector(kRate);
    detector.setDot(dot);
    detector.setLevels(levels);
    std::vector<decoding::Run> runs;
    for (const Complex sample : testing::baseband(spans, signal, 200, 400)) {
        if (const std::optional<decoding::Run> run = detector.push(sample)) {
            runs.push_back(*run);
        }
    }
    if (!runs.empty() && !runs.front().keyed) {
        runs.erase(runs.begin());
    }
    return runs;
}

std::vector<testing::SampledSpan> spansOf(std::u16string_view text, double wpm) {
    testing::Keying keying;
    keying.wpm = wpm;
    return testing::sampledSpans(testing::keyedSpans(TextToMorse(text), keying), kRate);
}

struct DetectorCase {
    const char* name;
    double wpm;
    double noisePower;  // per sample, of a tone of amplitude 1
    double withinDots;  // how near each length comes
};

class KeyingDetectorTest : public ::testing::TestWithParam<DetectorCase> {};

// Each mark and gap comes out as long as it was: the filter's blur and the
// threshold's share of it are taken off.
TEST_P(KeyingDetectorTest, CutsTheEnvelopeIntoTheMarksAndGapsKeyed) {
    const std::vector<testing::SampledSpan> spans = spansOf(u"PARIS 73", GetParam().wpm);
    testing::Baseband signal;
    signal.noisePower = GetParam().noisePower;
    const double dot = 1.2 / GetParam().wpm;
    const std::vector<decoding::Run> runs = detect(spans, signal, dot, {1.0F, 0.0F});
    ASSERT_GE(runs.size(), spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(runs[i].keyed, spans[i].keyed) << "span " << i;
        EXPECT_NEAR(runs[i].length, spans[i].length, GetParam().withinDots * dot * kRate + 1) << "span " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyingDetectorTest,
                         ::testing::Values(DetectorCase{"clean_at_12_wpm", 12, 0, 0.05},
                                           DetectorCase{"clean_at_40_wpm", 40, 0, 0.05},
                                           DetectorCase{"noisy_at_20_wpm", 20, 0.25, 0.35}),
                         [](const ::testing::TestParamInfo<DetectorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(KeyingDetectorTest, LearnsTheLevelsFromTheMiddlesOfRuns) {
    KeyingDetector detector(kRate);
    detector.setDot(0.06);
    detector.setLevels({0.6F, 0.3F});
    testing::Baseband signal;
    signal.amplitude = 0.8;
    for (const Complex sample : testing::baseband(spansOf(u"THE QUICK BROWN FOX", 20), signal, 200, 400)) {
        detector.push(sample);
    }
    EXPECT_NEAR(detector.levels().mark, 0.8, 0.02);
    EXPECT_NEAR(detector.levels().space, 0.0, 0.05);
}

TEST(KeyingDetectorTest, WithoutLevelsHearsNoMarks) {
    KeyingDetector detector(kRate);
    testing::Baseband signal;
    for (const Complex sample : testing::baseband(spansOf(u"SOS", 20), signal, 200, 400)) {
        const std::optional<decoding::Run> run = detector.push(sample);
        EXPECT_FALSE(run && run->keyed);
    }
}

}  // namespace
}  // namespace keytalk::decoding
