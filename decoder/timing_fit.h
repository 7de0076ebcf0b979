// The sender's timing: the dot length and the character gap, fitted to the
// recent marks (dots and dashes, one and three) and gaps (one within
// groups; three and seven between them). The character gap is fitted apart
// from the dot so that Farnsworth spacing, which stretches only the gaps
// between groups, still gives word breaks; and the spread says how far
// lengths stray from these.
#pragma once

#include <cstddef>
#include <vector>

#include "morse/morse_facts.h"

namespace keytalk::decoding {

// The spread of lengths as the reader expects it, from a machine's timing
// to a hand's: tighter would trust too much in timing that noise has
// blurred, looser would let noise cut and join marks at will.
inline constexpr double kTightestSpread = 0.015;
inline constexpr double kLoosestSpread = 0.2;

// A sender's timing in seconds, and how far its lengths stray from it.
struct Timing {
    double dot = 0;
    double characterGap = 0;
    double spread = kLoosestSpread;
};

// The most recent values, in no particular order.
class Recent {
public:
    explicit Recent(std::size_t capacity) : capacity_(capacity) { values_.reserve(capacity); }

    void push(double value) {
        if (values_.size() < capacity_) {
            values_.push_back(value);
        } else {
            values_[next_] = value;
            next_ = (next_ + 1) % values_.size();
        }
    }

    void clear() {
        values_.clear();
        next_ = 0;
    }

    [[nodiscard]] const std::vector<double>& values() const noexcept { return values_; }

private:
    std::size_t capacity_;
    std::vector<double> values_;
    std::size_t next_ = 0;
};

// Lengths are kept as logs of seconds, so that a fit compares ratios by
// subtracting. Fits give each mark or gap a cost: how far it lies from
// what it is taken for, at most kOutlierCost for one that fits nothing.
class TimingEstimator {
public:
    explicit TimingEstimator(double dot = dotSeconds(20));

    // Forgets the marks and gaps heard, and starts from `timing`.
    void restart(const Timing& timing);

    // A run's correction for the filter can leave it at nothing.
    void addMark(double seconds);
    void addGap(double seconds);

    [[nodiscard]] double dot() const noexcept { return dot_; }
    [[nodiscard]] double characterGap() const noexcept { return characterGap_; }
    [[nodiscard]] double wordBreak() const noexcept;
    // How badly the last dot fit went, per mark and gap: from 0 for timing
    // as clean as a machine's to kOutlierCost for noise.
    [[nodiscard]] double fitCost() const noexcept { return fitCost_; }
    // The same, as if a few more marks had fit nothing: a fit of few marks
    // proves little, as one long blur fits a single dash perfectly.
    [[nodiscard]] double provenFitCost() const noexcept;
    // How far marks and gaps within groups stray from the dot and the dash,
    // as the standard deviation of their logarithm: a few per cent for a
    // machine, up to a fifth for a hand on a key.
    [[nodiscard]] double spread() const noexcept { return spread_; }
    [[nodiscard]] Timing timing() const noexcept { return {dot_, characterGap_, spread_}; }

    // Refits what enough has been heard for, near the timing followed:
    // follows gradual changes and hand-sent timing, not noise.
    void follow();
    // Fits all there is at every speed, as for a sender not heard before.
    void fitAnew();

private:
    [[nodiscard]] double dotCost(double dot, double ignored) const;
    void fitDot(double shortest, double longest, double ignored);
    void fitSpread(double ignored);
    [[nodiscard]] double gapCost(double characterGap) const;
    void fitCharacterGap(double shortest, double longest);
    [[nodiscard]] std::size_t longGaps(double groupGap) const;

    double dot_ = 0;
    double characterGap_ = 0;
    double fitCost_;
    std::size_t fitHeard_ = 0;  // the marks and gaps the last dot fit weighed
    double spread_ = kLoosestSpread;
    Recent marks_;
    Recent gaps_;
};

// Follows a sender's timing through the marks and gaps read, from the
// first mark on: the silence before it is not the sender's.
class TimingFollower {
public:
    void mark(double seconds) {
        heardMark_ = true;
        timing_.addMark(seconds);
        timing_.follow();
    }

    void gap(double seconds) {
        if (heardMark_) {
            timing_.addGap(seconds);
            timing_.follow();
        }
    }

    TimingEstimator& timing() noexcept { return timing_; }
    [[nodiscard]] const TimingEstimator& timing() const noexcept { return timing_; }

private:
    TimingEstimator timing_;
    bool heardMark_ = false;
};

}  // namespace keytalk::decoding
