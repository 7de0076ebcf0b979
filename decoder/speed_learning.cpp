#include "decoder/speed_learning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "decoder/morse_timing.h"

namespace keytalk::decoding {

namespace {

// Enough marks to trust a speed by.
constexpr std::size_t kMarksToTrust = 16;
// Noise scores up to about 0.42 however long it goes on; Morse at -12 dB
// about 0.5, clean Morse 0.85.
constexpr double kHeardScore = 0.45;

constexpr double kLadderStep = 1.4;
// The ladder starts at 50 WPM: a filter for the very fastest dots lets in
// so much noise that weak Morse is heard as fast noise; each rung's study
// still fits dots as short as any looked for.
constexpr double kFirstRung = dotSeconds(50);
// Each rung is the one before times kLadderStep, as the ladder was tuned;
// the count is pinned so the last rung is the last not past the longest dot.
constexpr std::array<double, 8> ladder() {
    std::array<double, 8> rungs{};
    double rung = kFirstRung;
    for (double& each : rungs) {
        each = rung;
        rung *= kLadderStep;
    }
    return rungs;
}
constexpr std::array<double, 8> kLadder = ladder();
static_assert(kLadder.back() <= kLongestDotSeconds && kLadder.back() * kLadderStep > kLongestDotSeconds);

}  // namespace

Study study(const std::vector<Complex>& samples, double dot, double rate) {
    Study result;
    MatchedFilter filter(rate);
    filter.setLength(filterLength(dot, rate));
    std::vector<float> envelopes;
    envelopes.reserve(samples.size());
    for (const Complex sample : samples) {
        envelopes.push_back(filter.push(sample));
    }
    const Split split = splitLevels(envelopes);
    result.levels = split.levels;
    result.separation = split.separation;

    KeyingDetector detector(rate);
    detector.setDot(dot);
    detector.setLevels(result.levels);
    result.timing.restart({dot, kCharacterGapDots * dot});
    for (const Complex sample : samples) {
        if (const std::optional<Run> run = detector.push(sample)) {
            if (run->keyed) {
                result.timing.addMark(run->length / rate);
                ++result.marks;
            } else if (result.marks > 0) {
                result.timing.addGap(run->length / rate);
            }
        }
    }
    result.timing.fitAnew();
    result.levels = detector.levels();
    return result;
}

double score(const Study& study) { return study.separation - study.timing.provenFitCost(); }

Study learnSpeed(const std::vector<Complex>& samples, double rate) {
    std::optional<Study> best;
    std::vector<int> heard;  // filter lengths
    for (const double rung : kLadder) {
        Study first = study(samples, rung, rate);
        const double found = first.timing.dot();
        const int length = filterLength(found, rate);
        if (std::find(heard.begin(), heard.end(), length) != heard.end()) {
            continue;
        }
        heard.push_back(length);
        Study own = length == filterLength(rung, rate) ? std::move(first) : study(samples, found, rate);
        if (!best || score(own) > score(*best)) {
            best = std::move(own);
        }
    }
    return best ? std::move(*best) : study(samples, kFirstDot, rate);
}

bool heldEnough(const Study& study) { return study.marks >= kMarksToTrust; }

bool heardTiming(const Study& study) {
    return heldEnough(study) && study.timing.fitCost() < kSettledFit && score(study) > kHeardScore;
}

bool sameSpeed(double dot, double otherDot) {
    static const double kLogSameSpeed = std::log(1.1);
    return logApart(dot, otherDot) < kLogSameSpeed;
}

}  // namespace keytalk::decoding
