// Static crashes: a burst far above the tone for a few milliseconds would,
// averaged over a dot, read as a dot. The blanker clips a short stretch of
// the first filter's output that stands far above the sound on both sides
// of it down to the level of the sound before it, before the tone search
// and the mixer hear it: a crash in a gap becomes silence, and one in a
// mark leaves no hole in it that could split it in two.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "decoder/delay_line.h"

namespace keytalk::decoding {

class ImpulseBlanker {
public:
    explicit ImpulseBlanker(double rate);

    // The sample delay() ago, clipped where it was part of a crash.
    float push(float sample) {
        samples_.push(sample);
        peak_ = std::max(peak_, std::abs(sample));
        if (++inBlock_ == block_) {
            endBlock();
        }
        const float out = samples_.at(samples_.length() - 1);
        if (clipping_ > 0) {
            --clipping_;
            return std::clamp(out, -clipLevel_, clipLevel_);
        }
        return out;
    }

    [[nodiscard]] std::size_t delay() const noexcept { return samples_.length() - 1; }

private:
    void endBlock();

    std::size_t block_;  // samples in a block of about a millisecond
    DelayLine<float> samples_;
    DelayLine<float> peaks_;  // of the last blocks, newest first
    std::size_t inBlock_ = 0;
    float peak_ = 0;
    std::size_t clipping_ = 0;  // samples still to clip
    float clipLevel_ = 0;
};

}  // namespace keytalk::decoding
