/*
 * Sets up the weights, oscillator step and averaging span that the inline push() methods run on.
 * Both low-pass windows are scaled to sum to 1, so a steady level passes unchanged. Lengths for
 * setLength() come from filterLength() at the same rate, which keeps them within the history.
 */
#include "decoder/signal_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "decoder/morse_timing.h"

namespace keytalk::decoding {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

}  // namespace

// Rounds to the nearest whole factor: 22050 Hz gives 5.51, so 6 and an output of 3675 Hz. Rates
// under 2000 Hz would round to 0, hence the floor of 1.
int firstFactor(int sampleRate) { return std::max(1, static_cast<int>(std::lround(sampleRate / kSearchRate))); }

FirstFilter::FirstFilter(int factor) : factor_(factor), history_(static_cast<std::size_t>(2 * factor - 1)) {
    double sum = 0;
    for (int i = 0; i < 2 * factor - 1; ++i) {
        // Factor 3 gives 1, 2, 3, 2, 1, before division by their sum, 9.
        weights_.push_back(static_cast<float>(factor - std::abs(i - (factor - 1))));
        sum += weights_.back();
    }
    for (float& weight : weights_) {
        weight = static_cast<float>(weight / sum);
    }
}

Mixer::Mixer(double rate) : rate_(rate), history_(kBasebandTaps) {
    double sum = 0;
    for (int i = 0; i < kBasebandTaps; ++i) {
        const double x = kTwoPi * (i + 0.5) / kBasebandTaps;
        weights_.push_back(static_cast<float>(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x)));
        sum += weights_.back();
    }
    for (float& weight : weights_) {
        weight = static_cast<float>(weight / sum);
    }
}

// The negative angle turns against the tone; the oscillator keeps its phase across a change.
void Mixer::setTone(double hz) { step_ = std::polar(1.0, -kTwoPi * hz / rate_); }

int filterLength(double dot, double rate) {
    return std::clamp(static_cast<int>(std::lround(dot * rate)), 2,
                      static_cast<int>(std::ceil(kLongestDotSeconds * rate)));
}

MatchedFilter::MatchedFilter(double rate)
    : longest_(static_cast<std::size_t>(std::ceil(kLongestDotSeconds * rate))), history_(longest_ + 1) {}

// Requires length <= longest_, or the unsigned subtraction wraps. With longest_ 10 and length 4,
// ages 3 to 6 are summed.
void MatchedFilter::setLength(int length) {
    length_ = static_cast<std::size_t>(length);
    start_ = (longest_ - length_) / 2;
    // push() only adds the entering sample and subtracts the leaving one, so a new span needs its
    // sum rebuilt from history.
    sum_ = 0;
    for (std::size_t age = start_; age < start_ + length_; ++age) {
        sum_ += std::complex<double>(history_.at(age));
    }
}

}  // namespace keytalk::decoding
