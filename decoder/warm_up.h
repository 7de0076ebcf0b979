// Learning the speed at the start. Until it has heard a few characters, the
// decoder keeps the mixed signal and learns the speed and the levels from
// all of it, trying filters for every speed. A first hearing of all it kept
// then teaches the reader the levels and whether the phase runs on, and the
// timing how closely the sender keeps to it, so that the first characters
// are read as well as the later ones.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "decoder/keying_reader.h"
#include "decoder/signal_chain.h"
#include "decoder/speed_learning.h"
#include "decoder/timing_fit.h"

namespace keytalk::decoding {

class WarmUp {
public:
    // What the warm-up learnt, for the live decode to start from.
    struct Learnt {
        bool speedKnown = false;        // heard, not assumed
        Timing timing;                  // as the first hearing left it
        KeyingReader::Hearing hearing;  // what the first hearing's reader knew at its end
    };

    explicit WarmUp(double rate) : rate_(rate) {}

    // Keeps a mixed sample. Once the speed is settled, returns what it
    // learnt from all it kept; sooner while the station stands clear of the
    // noise (`clarity`, see ToneSearch::clarity), the clearer the sooner. Sound
    // that never settles is noise, or Morse too weak to follow: only its
    // last kWarmUpSeconds are kept, so that Morse that starts after any
    // length of it is heard from its start.
    std::optional<Learnt> keep(Complex sample, double clarity = 0);
    // Ends the warm-up: what it learnt, unless what it kept sounds like
    // noise rather than timing, however short.
    std::optional<Learnt> end();

    // The mixed samples kept, to be decoded from the start.
    [[nodiscard]] std::vector<Complex> takeKept() { return std::move(kept_); }

private:
    bool settles(const Study& learnt, double clarity);

    double rate_;
    std::vector<Complex> kept_;
    std::size_t nextCheck_ = 0;
    std::size_t lastCheck_ = 0;
    std::optional<double> lastDot_;
};

// The first hearing of `kept`, starting from the speed `learnt` from it;
// `toTheEnd` decides all of it, as if the sound ended there.
WarmUp::Learnt hearFirst(const std::vector<Complex>& kept, const Study& learnt, double rate, bool toTheEnd = false);

// The timing in samples of `rate`, as the reader takes it.
inline KeyingTiming readerTiming(const TimingEstimator& timing, double rate) {
    return {timing.dot() * rate, timing.characterGap() * rate, timing.spread()};
}

}  // namespace keytalk::decoding
