#include "decoder/warm_up.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "decoder/levels.h"

namespace keytalk::decoding {

namespace {

// The mixed signal is kept until the speed learnt from it is timing and
// the same a check later; of sound that does not settle, the last
// kWarmUpSeconds are kept, let go of half a time at once.
// It is looked at every kCheckEverySeconds or more.
constexpr double kWarmUpSeconds = 30;
constexpr double kCheckEverySeconds = 1;
// A station that stands clear of the noise (see ToneSearch::clear) is
// looked at every kClearCheckEverySeconds, and its speed taken once enough
// marks fit it decisively, well under noise's 0.3 even discounted for so
// few, and the same a check later. By kEndEarlyClarity (26 dB in the tone
// search's spectrum) kClearMarks are enough; less clear, so few teach the
// reader too little of the noise, and it takes kStandingOutMarks.
constexpr double kEndEarlyClarity = 400;
constexpr double kClearCheckEverySeconds = 0.5;
constexpr std::size_t kClearMarks = 8;
constexpr std::size_t kStandingOutMarks = 14;
constexpr double kDecisiveFit = 0.12;
constexpr double kStandingOutFit = 0.15;
// Past this, sound clear but not yet timing is checked as any other.
constexpr double kClearChecksSeconds = 10;

// Levels for a reader to start from, until it has learnt its own from what
// it decides. The study's are envelopes averaged over a filter of L
// samples: the space level is the mean of noise alone,
// sqrt(pi/4 * power / L), and the mark level holds the tone and a little
// noise.
void giveLevels(const Levels& levels, double dot, double rate, KeyingReader& to) {
    if (!(levels.mark > levels.space)) {
        return;
    }
    const double length = filterLength(dot, rate);
    const double space = levels.space;
    const double mark = levels.mark;
    const double noise = 4 * length * space * space / std::numbers::pi;
    to.setLevels(std::sqrt(std::max(mark * mark - noise / length, mark * mark / 4)), noise);
}

}  // namespace

std::optional<WarmUp::Learnt> WarmUp::keep(Complex sample, double clarity) {
    kept_.push_back(sample);
    const bool clear = clarity > 0;
    const auto clearCheck = static_cast<std::size_t>(kClearCheckEverySeconds * rate_);
    const auto clearUntil = static_cast<std::size_t>(kClearChecksSeconds * rate_);
    const bool clearCheckDue = clear && kept_.size() >= lastCheck_ + clearCheck && kept_.size() < clearUntil;
    if (kept_.size() < nextCheck_ && !clearCheckDue) {
        return std::nullopt;
    }
    lastCheck_ = kept_.size();
    // Checks come further apart as the sound kept grows, so that all of
    // them together cost a few times the last one.
    nextCheck_ =
        std::max(kept_.size() + static_cast<std::size_t>(kCheckEverySeconds * rate_), kept_.size() + kept_.size() / 4);
    const Study learnt = learnSpeed(kept_, rate_);
    if (settles(learnt, clarity)) {
        if (heardTiming(learnt)) {
            return hearFirst(kept_, learnt, rate_);
        }
        // Ended early, the first hearing decides all it was given, and must
        // have heard enough marks to judge the tone's phase by, lest the
        // live reader start from a guess.
        WarmUp::Learnt first = hearFirst(kept_, learnt, rate_, true);
        if (first.hearing.learnt.marks >= static_cast<int>(kClearMarks)) {
            return first;
        }
    }
    const auto most = static_cast<std::size_t>(kWarmUpSeconds * rate_);
    if (kept_.size() > most + most / 2) {
        kept_.erase(kept_.begin(), kept_.end() - static_cast<std::ptrdiff_t>(most));
        nextCheck_ = kept_.size() + static_cast<std::size_t>(kCheckEverySeconds * rate_);
        lastCheck_ = kept_.size();
    }
    return std::nullopt;
}

// Short sounds end before the speed could settle: what was kept is heard
// if its fit, discounted for few marks, is timing's rather than noise's.
std::optional<WarmUp::Learnt> WarmUp::end() {
    const Study learnt = learnSpeed(kept_, rate_);
    if (!(learnt.marks > 0 && learnt.timing.provenFitCost() < kSettledFit)) {
        return std::nullopt;
    }
    return hearFirst(kept_, learnt, rate_);
}

bool WarmUp::settles(const Study& learnt, double clarity) {
    // Noise read as marks gives a different speed each time; timing gives the
    // same one a second later.
    const bool again = lastDot_ && sameSpeed(learnt.timing.dot(), *lastDot_);
    lastDot_ = learnt.timing.dot();
    const bool farClear = clarity >= kEndEarlyClarity;
    const std::size_t marks = farClear ? kClearMarks : kStandingOutMarks;
    const double fit = farClear ? kDecisiveFit : kStandingOutFit;
    const bool decisive = clarity > 0 && learnt.marks >= marks && learnt.timing.fitCost() < kSettledFit &&
                          learnt.timing.provenFitCost() < fit;
    return (heardTiming(learnt) || decisive) && again;
}

WarmUp::Learnt hearFirst(const std::vector<Complex>& kept, const Study& learnt, double rate, bool toTheEnd) {
    WarmUp::Learnt result;
    TimingFollower follower;
    result.speedKnown = learnt.marks > 0;
    if (result.speedKnown) {
        follower.timing().restart({learnt.timing.dot(), learnt.timing.characterGap()});
    }
    KeyingReader reader(rate);
    giveLevels(learnt.levels, follower.timing().dot(), rate, reader);
    std::vector<Segment> decided;
    const auto follow = [&follower, &decided, rate] {
        for (const Segment& segment : decided) {
            if (segment.keyed) {
                follower.mark(segment.length / rate);
            } else {
                follower.gap(segment.length / rate);
            }
        }
    };
    for (const Complex sample : kept) {
        reader.setTiming(readerTiming(follower.timing(), rate));
        decided.clear();
        reader.push(sample, decided);
        follow();
    }
    if (toTheEnd) {
        decided.clear();
        reader.finish(decided);
        follow();
    }
    result.timing = follower.timing().timing();
    result.hearing = reader.hearing();
    return result;
}

}  // namespace keytalk::decoding
