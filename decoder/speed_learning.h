// Learning the speed from a stretch of mixed sound, as at the start and in
// each later check. Each filter of a ladder across all speeds hears the
// sound and finds a dot; each dot found is then heard with its own filter.
// A filter much shorter than a dot lets noise blur the two levels and cut
// marks into pieces of any length; one much longer smears the keying and
// merges marks. The dot whose filter keeps the levels furthest apart while
// the marks and gaps fit dots and dashes wins.
#pragma once

#include <cstddef>
#include <vector>

#include "decoder/levels.h"
#include "decoder/signal_chain.h"
#include "decoder/timing_fit.h"

namespace keytalk::decoding {

// One hearing of kept mixed samples with a matched filter for one dot: the
// envelope's levels, the runs that cuts it into, and the timing they fit.
struct Study {
    TimingEstimator timing;
    Levels levels;
    double separation = 0;
    std::size_t marks = 0;
};

Study study(const std::vector<Complex>& samples, double dot, double rate);

// How well a study heard the sound: the further apart the levels and the
// better the fit, the higher. Speeds heard alike differ by under 0.03.
double score(const Study& study);

// The best study of `samples` over all speeds.
Study learnSpeed(const std::vector<Complex>& samples, double rate);

// A fit this good is timing, not noise cut into pieces, which fits at
// about 0.3 whatever the filter.
inline constexpr double kSettledFit = 0.25;

// Whether a study heard timing rather than noise cut into pieces: enough
// marks, fitting well.
bool heardTiming(const Study& study);
// Whether a study held marks enough to trust a speed by, fitting or not.
bool heldEnough(const Study& study);

// Whether two dots are one speed: within 10 %. Noise read as marks gives a
// different speed at each hearing; timing gives the same one.
bool sameSpeed(double dot, double otherDot);

}  // namespace keytalk::decoding
