// The decoder's signal chain: a first low-pass filter takes the input down
// to about 4 kHz, enough for tones up to 1200 Hz, so that all later stages
// cost the same at any input rate; a mixer moves the tone found to 0 Hz and
// takes it down to about 500 Hz; a matched filter averages that over a dot
// into the envelope.
//
// The filters' push() is here in the header because it runs for every
// sample.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <vector>

#include "decoder/delay_line.h"

namespace keytalk::decoding {

using Complex = std::complex<float>;

// The rate the tone search and the mixer work at.
inline constexpr double kSearchRate = 4000;

// The mixed signal goes down 8 times, to about 500 Hz, through a Blackman
// window 8 ms long: flat over the tone's keying sidebands, and deaf to the
// tone's mirror image at twice its frequency.
inline constexpr int kBasebandDecimation = 8;
inline constexpr int kBasebandTaps = 4 * kBasebandDecimation;

// How many input samples the first filter takes for each it gives.
int firstFactor(int sampleRate);

// A triangular window over two input periods of the lower rate, one output
// every `factor` inputs. Where the lower rate comes out near the search
// rate, it passes 300..1200 Hz within 3 dB (3.1 at 22050 Hz) and folds
// little noise into it. Rates near 6 kHz come out at 3 kHz, which loses
// 3.7 dB at 1200 Hz and folds more.
class FirstFilter {
public:
    explicit FirstFilter(int factor);

    std::optional<float> push(float sample) {
        history_.push(sample);
        if (++count_ < factor_) {
            return std::nullopt;
        }
        count_ = 0;
        float sum = 0;
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            sum += weights_[i] * history_.at(i);
        }
        return sum;
    }

private:
    int factor_;
    int count_ = 0;
    std::vector<float> weights_;
    DelayLine<float> history_;
};

// A complex oscillator at the tone moves it to 0 Hz; the Blackman window
// then takes the result down kBasebandDecimation times.
class Mixer {
public:
    explicit Mixer(double rate);

    void setTone(double hz);

    // One mixed sample every kBasebandDecimation inputs.
    std::optional<Complex> push(float sample) {
        history_.push(
            {static_cast<float>(sample * oscillator_.real()), static_cast<float>(sample * oscillator_.imag())});
        oscillator_ = {oscillator_.real() * step_.real() - oscillator_.imag() * step_.imag(),
                       oscillator_.real() * step_.imag() + oscillator_.imag() * step_.real()};
        // Turning by multiplication drifts off the unit circle by rounding;
        // one Newton step per sample pulls it back.
        oscillator_ *= 1.5 - 0.5 * std::norm(oscillator_);
        if (++count_ < kBasebandDecimation) {
            return std::nullopt;
        }
        count_ = 0;
        Complex sum;
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            sum += weights_[i] * history_.at(i);
        }
        return sum;
    }

private:
    double rate_;
    std::complex<double> step_{1, 0};
    std::complex<double> oscillator_{1, 0};
    int count_ = 0;
    std::vector<float> weights_;
    DelayLine<Complex> history_;
};

// The matched filter's length for a dot, in samples of `rate`: from 2 up to
// the longest dot looked for.
int filterLength(double dot, double rate);

// The mean of the last `length` mixed samples, centred on a fixed point in
// the past so that changing the length does not move the time. A dot-long
// average gathers all of a dot's energy and as little noise as it can, and
// it keeps the length of every mark and gap longer than half a dot,
// measured at half height.
class MatchedFilter {
public:
    explicit MatchedFilter(double rate);

    void setLength(int length);

    // The envelope: how loud the tone was over `length` samples around a
    // point half the longest filter ago.
    float push(Complex sample) {
        history_.push(sample);
        sum_ += std::complex<double>(history_.at(start_)) - std::complex<double>(history_.at(start_ + length_));
        return static_cast<float>(std::sqrt(std::norm(sum_)) / static_cast<double>(length_));
    }

private:
    std::size_t longest_;
    DelayLine<Complex> history_;
    std::size_t length_ = 1;
    std::size_t start_ = 0;
    std::complex<double> sum_;
};

}  // namespace keytalk::decoding
