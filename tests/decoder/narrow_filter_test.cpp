#include "decoder/narrow_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace keytalk::decoding {
namespace {

constexpr double kRate = 500;

// The filter's gain for a steady tone `hz` off 0 Hz, once it has filled.
double gain(double hz) {
    NarrowFilter filter(kRate);
    double peak = 0;
    for (int n = 0; n < 2000; ++n) {
        const Complex in = std::polar(1.0F, static_cast<float>(2 * std::numbers::pi * hz * n / kRate));
        const Complex out = filter.push(in);
        if (n > 1000) {
            peak = std::max(peak, static_cast<double>(std::abs(out)));
        }
    }
    return peak;
}

struct GainCase {
    double hz;
    double lowest;
    double highest;
};

class NarrowFilterGainTest : public ::testing::TestWithParam<GainCase> {};

// Either side of 0 Hz alike: the mixer leaves a station above the tone at
// positive frequencies and one below at negative.
TEST_P(NarrowFilterGainTest, PassesTheKeyingAndStopsAStationFurtherOff) {
    for (const double sign : {1.0, -1.0}) {
        const double g = gain(sign * GetParam().hz);
        EXPECT_GE(g, GetParam().lowest) << sign * GetParam().hz << " Hz";
        EXPECT_LE(g, GetParam().highest) << sign * GetParam().hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, NarrowFilterGainTest,
                         ::testing::Values(GainCase{0, 0.999, 1.001}, GainCase{15, 0.97, 1.03},
                                           GainCase{kNarrowPassHz, 0.9, 1.03}, GainCase{kNarrowStopHz, 0, 0.01},
                                           GainCase{100, 0, 0.01}, GainCase{170, 0, 0.01}, GainCase{240, 0, 0.01}));

// A mark comes out as long as it went in, measured at half height, and
// late by the filter's delay alone.
TEST(NarrowFilterTest, KeepsAMarksLengthAndPlace) {
    NarrowFilter filter(kRate);
    constexpr int kStart = 100;
    constexpr int kLength = 15;  // a dot at 40 WPM
    int first = -1;
    int last = -1;
    for (int n = 0; n < 400; ++n) {
        const Complex in = n >= kStart && n < kStart + kLength ? Complex{1, 0} : Complex{};
        if (std::abs(filter.push(in)) > 0.5F) {
            first = first < 0 ? n : first;
            last = n;
        }
    }
    const int delay = static_cast<int>(filter.delay());
    EXPECT_NEAR(first, kStart + delay, 1);
    EXPECT_NEAR(last + 1, kStart + kLength + delay, 1);
}

}  // namespace
}  // namespace keytalk::decoding
