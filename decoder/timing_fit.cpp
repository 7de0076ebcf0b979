#include "decoder/timing_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "decoder/morse_timing.h"

namespace keytalk::decoding {

namespace {

// A mark or gap costs at most this, about ln 1.6: one that fits nothing.
constexpr double kOutlierCost = 0.47;
// A gap between groups costs kGroupGapCost, so that of two readings that
// fit alike the one with longer groups wins: otherwise a text of dots alone
// fits as dashes at a third of the speed, and in noise shorter dots would
// win by calling the gaps within groups gaps between.
constexpr double kGroupGapCost = 0.3;
// Likewise a gap read as a word break costs kWordGapCost, so that gaps all
// alike are character gaps: one long word, not a run of single letters.
constexpr double kWordGapCost = 0.1;

// The ratios of standard timing in logs, as the fits use them.
const double kLogDash = std::log(kDashDots);
const double kLogWordGap = std::log(kWordGapRatio);
const double kLogWordBreak = std::log(kWordBreakRatio);
const double kLogGroupGap = std::log(kGroupGapFromDots);

// Candidates step by 2 %: ln 1.02, to the places the fit was tuned with.
constexpr double kLogFitStep = 0.0198026272961797;
// Once the speed is known, one refit moves it by at most 25 % (ln 1.25, as
// tuned), and marks and gaps under half a dot are left out of it: noise
// that reads as short marks could otherwise talk the filter into ever
// shorter dots and so hear ever more noise. Neither slow changes nor
// hand-sent timing come near.
constexpr double kLogSpeedStep = 0.2231435513142098;
const double kLogShortestFollowed = std::log(0.5);  // dots
constexpr double kShortestRunSeconds = 0.001;

// A fit is weighed as if this many more marks had fitted nothing.
constexpr double kUnprovenMarks = 3;

constexpr std::size_t kRecentMarks = 48;
constexpr std::size_t kRecentGaps = 48;
constexpr std::size_t kMarksToRefit = 8;
constexpr std::size_t kGapsToRefit = 3;

// How far a length lies from the nearer of two kinds: `unit`, and `longer`
// (a log ratio) times it.
struct Nearer {
    double distance;
    bool isLonger;
};

Nearer nearer(double length, double unit, double longer) {
    const double asUnit = std::abs(length - unit);
    const double asLonger = std::abs(length - unit - longer);
    return asUnit <= asLonger ? Nearer{asUnit, false} : Nearer{asLonger, true};
}

struct Candidate {
    double at;
    double cost;
};

// The candidate of least cost from `first` on, a `step` at a time, while
// not past `last`; ties go to the one met first. The candidates are the
// running sum, not first + i * step: the fits were tuned on these exact
// values and an index would round them differently.
template <typename Cost>
Candidate search(double first, double step, double last, const Cost& cost) {
    Candidate best{first, cost(first)};
    // NOLINTNEXTLINE(clang-analyzer-security.FloatLoopCounter)
    for (double at = first + step; step < 0 ? at >= last : at <= last; at += step) {
        const double atCost = cost(at);
        if (atCost < best.cost) {
            best = {at, atCost};
        }
    }
    return best;
}

}  // namespace

TimingEstimator::TimingEstimator(double dot) : fitCost_(kOutlierCost), marks_(kRecentMarks), gaps_(kRecentGaps) {
    restart({dot, kCharacterGapDots * dot});
}

void TimingEstimator::restart(const Timing& timing) {
    dot_ = timing.dot;
    characterGap_ = timing.characterGap;
    marks_.clear();
    gaps_.clear();
    spread_ = timing.spread;
}

void TimingEstimator::addMark(double seconds) { marks_.push(std::log(std::max(seconds, kShortestRunSeconds))); }
void TimingEstimator::addGap(double seconds) { gaps_.push(std::log(std::max(seconds, kShortestRunSeconds))); }

double TimingEstimator::provenFitCost() const noexcept {
    const auto heard = static_cast<double>(fitHeard_);
    return (fitCost_ * heard + kUnprovenMarks * kOutlierCost) / (heard + kUnprovenMarks);
}

double TimingEstimator::wordBreak() const noexcept { return kWordBreakRatio * characterGap_; }

void TimingEstimator::follow() {
    if (marks_.values().size() >= kMarksToRefit) {
        const double now = std::log(dot_);
        fitDot(std::max(now - kLogSpeedStep, std::log(kShortestDotSeconds)),
               std::min(now + kLogSpeedStep, std::log(kLongestDotSeconds)), now + kLogShortestFollowed);
    }
    const double groupGap = std::log(kGroupGapFromDots * dot_);
    if (longGaps(groupGap) >= kGapsToRefit) {
        const double now = std::log(characterGap_);
        fitCharacterGap(std::max(now - kLogSpeedStep, groupGap), now + kLogSpeedStep);
    }
}

void TimingEstimator::fitAnew() {
    if (!marks_.values().empty()) {
        fitDot(std::log(kShortestDotSeconds), std::log(kLongestDotSeconds), -std::numeric_limits<double>::infinity());
    }
    const double groupGap = std::log(kGroupGapFromDots * dot_);
    if (longGaps(groupGap) > 0) {
        fitCharacterGap(groupGap, *std::max_element(gaps_.values().begin(), gaps_.values().end()));
    }
}

std::size_t TimingEstimator::longGaps(double groupGap) const {
    return static_cast<std::size_t>(std::count_if(gaps_.values().begin(), gaps_.values().end(),
                                                  [groupGap](double gap) { return gap >= groupGap; }));
}

// Marks are one or three dots; gaps under two dots are one. Marks and gaps
// shorter than `ignored` are left out.
double TimingEstimator::dotCost(double dot, double ignored) const {
    double cost = 0;
    for (const double mark : marks_.values()) {
        if (mark >= ignored) {
            cost += std::min(nearer(mark, dot, kLogDash).distance, kOutlierCost);
        }
    }
    for (const double gap : gaps_.values()) {
        if (gap >= ignored) {
            cost += gap < dot + kLogGroupGap ? std::min(std::abs(gap - dot), kOutlierCost) : kGroupGapCost;
        }
    }
    return cost;
}

// Ties go to the longer dot; the dot found is then refined to the mean of
// what fits it.
void TimingEstimator::fitDot(double shortest, double longest, double ignored) {
    const Candidate best =
        search(longest, -kLogFitStep, shortest, [this, ignored](double dot) { return dotCost(dot, ignored); });
    double sum = 0;
    int count = 0;
    std::size_t heard = 0;
    for (const double mark : marks_.values()) {
        const Nearer kind = nearer(mark, best.at, kLogDash);
        heard += mark >= ignored ? 1 : 0;
        if (mark >= ignored && kind.distance < kOutlierCost) {
            sum += kind.isLonger ? mark - kLogDash : mark;
            ++count;
        }
    }
    for (const double gap : gaps_.values()) {
        heard += gap >= ignored ? 1 : 0;
        if (gap >= ignored && gap < best.at + kLogGroupGap && std::abs(gap - best.at) < kOutlierCost) {
            sum += gap;
            ++count;
        }
    }
    fitCost_ = heard > 0 ? best.cost / static_cast<double>(heard) : kOutlierCost;
    fitHeard_ = heard;
    dot_ = std::exp(std::clamp(count > 0 ? sum / count : best.at, shortest, longest));
    fitSpread(ignored);
}

void TimingEstimator::fitSpread(double ignored) {
    const double dot = std::log(dot_);
    double squares = 0;
    int count = 0;
    const auto add = [&](double deviation) {
        if (deviation < kOutlierCost) {
            squares += deviation * deviation;
            ++count;
        }
    };
    for (const double mark : marks_.values()) {
        if (mark >= ignored) {
            add(nearer(mark, dot, kLogDash).distance);
        }
    }
    for (const double gap : gaps_.values()) {
        if (gap >= ignored && gap < dot + kLogGroupGap) {
            add(std::abs(gap - dot));
        }
    }
    if (count >= static_cast<int>(kMarksToRefit)) {
        spread_ = std::clamp(std::sqrt(squares / count), kTightestSpread, kLoosestSpread);
    }
}

// Gaps of two dots and more are character gaps, or word gaps 7/3 as long.
double TimingEstimator::gapCost(double characterGap) const {
    const double groupGap = std::log(kGroupGapFromDots * dot_);
    double cost = 0;
    for (const double gap : gaps_.values()) {
        if (gap >= groupGap) {
            cost += std::min(nearer(gap, characterGap, kLogWordGap).distance, kOutlierCost);
            cost += gap > characterGap + kLogWordBreak ? kWordGapCost : 0.0;
        }
    }
    return cost;
}

// Ties go to the shorter gap; the gap found is then refined to the mean of
// what fits it.
void TimingEstimator::fitCharacterGap(double shortest, double longest) {
    const Candidate best =
        search(shortest, kLogFitStep, longest, [this](double characterGap) { return gapCost(characterGap); });
    const double groupGap = std::log(kGroupGapFromDots * dot_);
    double sum = 0;
    int count = 0;
    for (const double gap : gaps_.values()) {
        if (gap >= groupGap) {
            const Nearer kind = nearer(gap, best.at, kLogWordGap);
            if (kind.distance < kOutlierCost) {
                sum += kind.isLonger ? gap - kLogWordGap : gap;
                ++count;
            }
        }
    }
    characterGap_ = std::exp(std::clamp(count > 0 ? sum / count : best.at, shortest, std::max(shortest, longest)));
}

}  // namespace keytalk::decoding
