#include "decoder/signal_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "baseband.h"
#include "decoder/morse_timing.h"

namespace keytalk::decoding {
namespace {

// The amplitude a sine of amplitude 1 at `hz` has after the first filter,
// measured after the filter has filled.
double firstFilterGain(int sampleRate, double hz) {
    FirstFilter filter(firstFactor(sampleRate));
    double squares = 0;
    int count = 0;
    for (int n = 0; n < sampleRate; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        if (const std::optional<float> out = filter.push(static_cast<float>(std::sin(2 * std::numbers::pi * hz * t)))) {
            if (n > sampleRate / 10) {
                squares += static_cast<double>(*out) * *out;
                ++count;
            }
        }
    }
    return std::sqrt(2 * squares / count);
}

struct FirstFilterCase {
    int sampleRate;
    double mostLossDb;  // over 300..1200 Hz
};

void PrintTo(const FirstFilterCase& filter, std::ostream* out) { *out << filter.sampleRate << " Hz"; }

class FirstFilterTest : public ::testing::TestWithParam<FirstFilterCase> {};

TEST_P(FirstFilterTest, PassesTheTones) {
    for (const double hz : {300.0, 500.0, 700.0, 900.0, 1200.0}) {
        const double gain = firstFilterGain(GetParam().sampleRate, hz);
        EXPECT_GT(20 * std::log10(gain), -GetParam().mostLossDb) << hz << " Hz";
        EXPECT_LE(gain, 1.001) << hz << " Hz";
    }
}

TEST_P(FirstFilterTest, GivesOneSamplePerFactorNearTheSearchRate) {
    const int factor = firstFactor(GetParam().sampleRate);
    EXPECT_NEAR(static_cast<double>(GetParam().sampleRate) / factor, kSearchRate, kSearchRate / 4);
    FirstFilter filter(factor);
    int outputs = 0;
    for (int n = 0; n < 10 * factor; ++n) {
        outputs += filter.push(1.0F) ? 1 : 0;
    }
    EXPECT_EQ(outputs, 10);
}

// Where the output rate is the search rate, 1200 Hz loses under 3 dB; at
// 22050 Hz, whose output rate is 3675 Hz, a little more.
INSTANTIATE_TEST_SUITE_P(
    Rates, FirstFilterTest,
    ::testing::Values(FirstFilterCase{4000, 0.01}, FirstFilterCase{8000, 3}, FirstFilterCase{11025, 3},
                      FirstFilterCase{16000, 3}, FirstFilterCase{22050, 3.1}, FirstFilterCase{44100, 3},
                      FirstFilterCase{48000, 3}, FirstFilterCase{96000, 3}, FirstFilterCase{192000, 3}),
    [](const ::testing::TestParamInfo<FirstFilterCase>& info) { return std::to_string(info.param.sampleRate) + "Hz"; });

// What lies a tone's distance below the output rate folds onto the tone.
// (At 4000 Hz there is nothing above the tones to fold.)
class FirstFilterFoldingTest : public ::testing::TestWithParam<int> {};

TEST_P(FirstFilterFoldingTest, RejectsWhatWouldFoldOntoTheTones) {
    const int sampleRate = GetParam();
    const double outputRate = static_cast<double>(sampleRate) / firstFactor(sampleRate);
    for (const double tone : {300.0, 700.0, 1200.0}) {
        EXPECT_LT(firstFilterGain(sampleRate, outputRate - tone), 0.25) << outputRate - tone << " Hz";
    }
    // Halfway into the band that folds onto 300..1200 Hz, far more.
    EXPECT_LT(firstFilterGain(sampleRate, outputRate - 500), 0.06);
}

INSTANTIATE_TEST_SUITE_P(Rates, FirstFilterFoldingTest,
                         ::testing::Values(8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000));

// Mixes a sine of amplitude 1 at `hz` with the mixer set to `mixerHz`, and
// returns the mixed samples after the filter has filled.
std::vector<Complex> mixed(double hz, double mixerHz, double seconds) {
    Mixer mixer(kSearchRate);
    mixer.setTone(mixerHz);
    std::vector<Complex> out;
    const auto count = static_cast<std::size_t>(seconds * kSearchRate);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / kSearchRate;
        if (const std::optional<Complex> sample =
                mixer.push(static_cast<float>(std::sin(2 * std::numbers::pi * hz * t)))) {
            if (n >= static_cast<std::size_t>(kBasebandTaps)) {
                out.push_back(*sample);
            }
        }
    }
    return out;
}

// A real sine is two turning halves, one at +hz and one at -hz: the mixer
// brings the first to 0 Hz, and its filter removes the second, now at
// twice the tone.
TEST(MixerTest, BringsTheToneToZeroHertzAtHalfItsAmplitude) {
    for (const double hz : {300.0, 700.0, 1200.0}) {
        const std::vector<Complex> out = mixed(hz, hz, 2);
        ASSERT_FALSE(out.empty());
        const double phase = std::arg(out.front());
        for (const Complex sample : out) {
            EXPECT_NEAR(std::abs(sample), 0.5, 0.005) << hz << " Hz";
            EXPECT_NEAR(std::remainder(std::arg(sample) - phase, 2 * std::numbers::pi), 0, 0.01) << hz << " Hz";
        }
    }
}

TEST(MixerTest, AToneOffTheMixerTurnsAtTheDifference) {
    const std::vector<Complex> out = mixed(705, 700, 2);
    double turned = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        turned += std::arg(out[i] / out[i - 1]);
    }
    const double seconds = static_cast<double>(out.size() - 1) * kBasebandDecimation / kSearchRate;
    EXPECT_NEAR(turned / (2 * std::numbers::pi * seconds), 5, 0.01);
}

TEST(MatchedFilterTest, FilterLengthIsADotInSamplesWithinTheSpeedsLookedFor) {
    EXPECT_EQ(filterLength(0.06, 500), 30);
    EXPECT_EQ(filterLength(0.001, 500), 2);
    EXPECT_EQ(filterLength(10, 500), static_cast<int>(std::ceil(kLongestDotSeconds * 500)));
}

// Where the envelope stands at or above half height, run by run.
std::vector<testing::SampledSpan> halfHeightRuns(const std::vector<Complex>& samples, int length, double rate) {
    MatchedFilter filter(rate);
    filter.setLength(length);
    std::vector<testing::SampledSpan> runs;
    for (const Complex sample : samples) {
        const bool keyed = filter.push(sample) >= 0.5F;
        if (runs.empty() || runs.back().keyed != keyed) {
            runs.push_back({keyed, 0});
        }
        ++runs.back().length;
    }
    return runs;
}

// Each mark and gap longer than half the filter keeps its length at half
// height, whatever the filter's length.
TEST(MatchedFilterTest, KeepsTheLengthsOfMarksAndGapsAtHalfHeight) {
    constexpr double kRate = 500;
    const std::vector<testing::SampledSpan> spans = {{true, 16},  {false, 16}, {true, 45},   {false, 18}, {true, 100},
                                                     {false, 60}, {true, 17},  {false, 210}, {true, 31}};
    const std::vector<Complex> samples = testing::baseband(spans, {}, 200, 300);
    for (const int length : {8, 20, 30}) {
        const std::vector<testing::SampledSpan> runs = halfHeightRuns(samples, length, kRate);
        // Silence, the spans, silence.
        ASSERT_EQ(runs.size(), spans.size() + 2) << "filter of " << length;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(runs[i + 1].keyed, spans[i].keyed);
            EXPECT_NEAR(runs[i + 1].length, spans[i].length, 1) << "span " << i << ", filter of " << length;
        }
    }
}

TEST(MatchedFilterTest, ChangingTheLengthDoesNotMoveTheTime) {
    const std::vector<Complex> samples = testing::baseband({{true, 40}}, {}, 300, 300);
    const int shortStart = halfHeightRuns(samples, 6, 500).front().length;
    EXPECT_NEAR(halfHeightRuns(samples, 30, 500).front().length, shortStart, 1);
    EXPECT_NEAR(halfHeightRuns(samples, 60, 500).front().length, shortStart, 1);
}

}  // namespace
}  // namespace keytalk::decoding
