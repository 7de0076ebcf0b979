// A narrow low-pass filter on the mixed signal, for listening at a chosen
// tone: it keeps the tone's keying and takes out a station 100 Hz away,
// which the mixer's own filter, built to be short, lets through.
#pragma once

#include <cstddef>
#include <vector>

#include "decoder/delay_line.h"
#include "decoder/signal_chain.h"

namespace keytalk::decoding {

// Passes within kNarrowPassHz of 0 Hz, and holds down by 40 dB or more
// what lies kNarrowStopHz away or further.
inline constexpr double kNarrowPassHz = 30;
inline constexpr double kNarrowStopHz = 80;

// A Hamming-windowed sinc, as many taps as that edge needs at the rate;
// linear phase, so that every mark and gap keeps its length.
class NarrowFilter {
public:
    explicit NarrowFilter(double rate);

    Complex push(Complex sample) {
        history_.push(sample);
        Complex sum;
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            sum += weights_[i] * history_.at(i);
        }
        return sum;
    }

    // How many samples the filter delays by.
    [[nodiscard]] std::size_t delay() const noexcept { return weights_.size() / 2; }

private:
    std::vector<float> weights_;
    DelayLine<Complex> history_;
};

}  // namespace keytalk::decoding
