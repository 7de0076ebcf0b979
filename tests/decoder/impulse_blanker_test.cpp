#include "decoder/impulse_blanker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

#include "kit/synthetic_morse.h"

namespace keytalk::decoding {
namespace {

constexpr double kRate = 4000;
constexpr double kAmplitude = 0.5;

std::vector<float> blanked(const std::vector<float>& in) {
    ImpulseBlanker blanker(kRate);
    std::vector<float> out;
    out.reserve(in.size() + blanker.delay());
    for (const float sample : in) {
        out.push_back(blanker.push(sample));
    }
    for (std::size_t i = 0; i < blanker.delay(); ++i) {
        out.push_back(blanker.push(0));
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(blanker.delay()));
    return out;
}

// A tone of kAmplitude from `start` for `seconds`, with raised-cosine edges
// `edge` long (0: hard keying).
void addMark(std::vector<float>& samples, double start, double seconds, double edge, double hz = 700) {
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / kRate - start;
        if (t < 0 || t > seconds) {
            continue;
        }
        double gain = 1;
        if (edge > 0 && std::min(t, seconds - t) < edge) {
            gain = 0.5 - 0.5 * std::cos(std::numbers::pi * std::min(t, seconds - t) / edge);
        }
        samples[n] += static_cast<float>(kAmplitude * gain * std::sin(2 * std::numbers::pi * hz * t));
    }
}

// A static crash as a receiver hears one: noise `peak` high dying away
// over 2 ms.
void addCrash(std::vector<float>& samples, double at, double peak, std::mt19937& random) {
    const auto first = static_cast<std::size_t>(at * kRate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.012 * kRate) && first + i < samples.size(); ++i) {
        const double decay = std::exp(-static_cast<double>(i) / (0.002 * kRate));
        samples[first + i] += static_cast<float>(peak * decay * (2 * testing::uniform01(random) - 1));
    }
}

double energy(const std::vector<float>& samples, double from, double to) {
    double sum = 0;
    for (auto n = static_cast<std::size_t>(from * kRate); n < static_cast<std::size_t>(to * kRate); ++n) {
        sum += static_cast<double>(samples[n]) * samples[n];
    }
    return sum;
}

struct MarkCase {
    double seconds;
    double edge;
    double noiseSigma;
};

class ImpulseBlankerMarkTest : public ::testing::TestWithParam<MarkCase> {};

// Marks from a dot at 60 WPM up, hard or soft, in silence or noise: none
// is taken for a crash, so every sample comes through as it went in.
TEST_P(ImpulseBlankerMarkTest, LeavesMarksAsTheyAre) {
    std::vector<float> in(static_cast<std::size_t>(kRate), 0.0F);
    addMark(in, 0.2, GetParam().seconds, GetParam().edge);
    addMark(in, 0.2 + 2 * GetParam().seconds, GetParam().seconds, GetParam().edge);
    if (GetParam().noiseSigma > 0) {
        testing::addNoise(in, GetParam().noiseSigma, 5);
    }
    const std::vector<float> out = blanked(in);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t n = 0; n < in.size(); ++n) {
        ASSERT_EQ(out[n], in[n]) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, ImpulseBlankerMarkTest,
                         ::testing::Values(MarkCase{0.020, 0, 0}, MarkCase{0.020, 0.005, 0}, MarkCase{0.060, 0, 0},
                                           MarkCase{0.180, 0.005, 0}, MarkCase{0.030, 0.005, 0.3},
                                           MarkCase{0.060, 0, 0.6}));

struct CrashCase {
    const char* name;
    double peak;        // against the tone's amplitude
    double noiseSigma;  // of the sound around it
};

void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.name; }

class ImpulseBlankerCrashTest : public ::testing::TestWithParam<CrashCase> {};

// In a gap a crash is as good as gone; in a mark it is held down to the
// mark's level, and the mark goes on around it.
TEST_P(ImpulseBlankerCrashTest, HoldsACrashDownToTheSoundAroundIt) {
    std::mt19937 random(3);
    std::vector<float> in(static_cast<std::size_t>(kRate), 0.0F);
    addMark(in, 0.5, 0.18, 0.005);
    if (GetParam().noiseSigma > 0) {
        testing::addNoise(in, GetParam().noiseSigma, 9);
    }
    const std::vector<float> clean = in;
    addCrash(in, 0.3, GetParam().peak * kAmplitude, random);  // in the gap
    addCrash(in, 0.6, GetParam().peak * kAmplitude, random);  // in the mark
    const std::vector<float> out = blanked(in);

    const double crashEnergy = energy(in, 0.3, 0.312) - energy(clean, 0.3, 0.312);
    EXPECT_LT(energy(out, 0.3, 0.312) - energy(clean, 0.3, 0.312), 0.02 * crashEnergy);
    double loudest = 0;
    for (auto n = static_cast<std::size_t>(0.6 * kRate); n < static_cast<std::size_t>(0.612 * kRate); ++n) {
        loudest = std::max(loudest, static_cast<double>(std::abs(out[n])));
    }
    EXPECT_LE(loudest, kAmplitude + 4 * GetParam().noiseSigma);
    // The mark before and after the crash is untouched.
    EXPECT_NEAR(energy(out, 0.5, 0.59), energy(clean, 0.5, 0.59), 1e-9);
    EXPECT_NEAR(energy(out, 0.62, 0.68), energy(clean, 0.62, 0.68), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Crashes, ImpulseBlankerCrashTest,
                         ::testing::Values(CrashCase{"TwentyDecibelsInSilence", 10, 0},
                                           CrashCase{"TwentySixDecibelsInSilence", 20, 0},
                                           CrashCase{"TwentySixDecibelsInNoise", 20, 0.05}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keytalk::decoding
