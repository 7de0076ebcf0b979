/*
 * Computes the low-pass weights once, at construction, for push to apply to each sample.
 */
#include "decoder/narrow_filter.h"

#include <cmath>
#include <numbers>

namespace keytalk::decoding {

namespace {

// A Hamming window's edge is about 3.3 / taps of the rate wide.
constexpr double kHammingEdge = 3.3;

std::vector<float> narrowWeights(double rate) {
    // Rounded up to keep the edge narrow enough: at 500 Hz, 16.5 becomes 17, giving 35 taps.
    const auto half = static_cast<int>(std::ceil(kHammingEdge * rate / (kNarrowStopHz - kNarrowPassHz) / 2));
    const int taps = 2 * half + 1;
    const double cutoff = (kNarrowPassHz + kNarrowStopHz) / 2 / rate;  // cycles per sample
    std::vector<float> weights;
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        const int n = i - half;
        // At the centre the formula is 0/0, so its limit is used.
        const double sinc = n == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * n) / (std::numbers::pi * n);
        const double window = 0.54 + 0.46 * std::cos(std::numbers::pi * n / half);
        weights.push_back(static_cast<float>(sinc * window));
        sum += weights.back();
    }
    // Scaled to sum to 1, so a tone at 0 Hz keeps its level.
    for (float& weight : weights) {
        weight = static_cast<float>(weight / sum);
    }
    return weights;
}

}  // namespace

// history_ takes its length from weights_, which must stay declared first.
NarrowFilter::NarrowFilter(double rate) : weights_(narrowWeights(rate)), history_(weights_.size()) {}

}  // namespace keytalk::decoding
