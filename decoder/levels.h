// The levels of the envelope: where the tone is keyed and where it is not.
// A threshold a little below halfway between the mark and space levels,
// both learnt from the envelope at the middle of each mark and gap, with a
// little hysteresis, cuts the envelope into runs. The runs are what the
// decoder learns the speed from, and the levels what the reader starts
// from.
#pragma once

#include <optional>
#include <vector>

#include "decoder/delay_line.h"
#include "decoder/signal_chain.h"

namespace keytalk::decoding {

// Where the keying detector starts before anything is known.
inline constexpr double kFirstDot = 0.035;

struct Levels {
    float mark = 0;
    float space = 0;
};

struct Split {
    Levels levels;
    // Otsu's measure, the variance between the classes over all the
    // variance: near 1 when the envelope keeps to two levels, lower when
    // noise blurs them or a long filter smears the keying.
    double separation = 0;
};

// Otsu's split of a set of envelopes into two classes. The levels are the
// medians of the envelope at the middle of each run above and below the
// split, as KeyingDetector learns them.
Split splitLevels(const std::vector<float>& envelopes);

struct Run {
    bool keyed = false;
    int length = 0;  // in mixed samples
};

// The threshold lies this far from the space level to the mark level, and
// the hysteresis is that much either side of it, as shares of the span.
// Noise alone has a long tail upwards and a tone in noise a short one
// downwards, so fewest errors come a little below midway.
inline constexpr float kThresholdShare = 0.45F;
inline constexpr float kHysteresis = 0.05F;

// The matched filter and the threshold together: mixed samples in, runs
// out, with each run's length as keyed, the filter's blur taken off.
class KeyingDetector {
public:
    explicit KeyingDetector(double rate);

    // Sets the filter to the dot, unless it is within 5 % of it already.
    void setDot(double dot);
    void setLevels(Levels levels) { levels_ = levels; }
    [[nodiscard]] Levels levels() const noexcept { return levels_; }

    // The run that ended with this sample, if one did. Here in the header
    // because it runs for every sample, many times over in each study.
    std::optional<Run> push(Complex sample) {
        const float envelope = filter_.push(sample);
        envelopes_.push(envelope);
        const float span = levels_.mark - levels_.space;
        const float threshold = levels_.space + kThresholdShare * span;
        raw_ =
            span > 0 && (raw_ ? envelope > threshold - kHysteresis * span : envelope > threshold + kHysteresis * span);
        if (raw_ == keyed_) {
            runLength_ += pending_ + 1;
            pending_ = 0;
            return std::nullopt;
        }
        if (++pending_ < shortestRun_) {
            return std::nullopt;
        }
        const Run ended{keyed_, runLength_};
        learn(ended);
        keyed_ = raw_;
        runLength_ = pending_;
        pending_ = 0;
        return Run{ended.keyed, ended.keyed ? ended.length - stretch_ : ended.length + stretch_};
    }

private:
    void learn(const Run& run);

    double rate_;
    MatchedFilter filter_;
    DelayLine<float> envelopes_;
    Levels levels_;
    int filterLength_ = 0;
    int shortestRun_ = 1;
    int stretch_ = 0;
    bool raw_ = false;
    bool keyed_ = false;
    int runLength_ = 0;
    int pending_ = 0;
};

}  // namespace keytalk::decoding
