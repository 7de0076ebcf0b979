#include "decoder/levels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace keytalk::decoding {

namespace {

constexpr double kShortestRun = 0.2;     // in dots
constexpr double kLevelLearning = 0.08;  // per mark or gap

constexpr std::size_t kSplitBins = 256;

}  // namespace

Split splitLevels(const std::vector<float>& envelopes) {
    const float top = envelopes.empty() ? 0.0F : *std::max_element(envelopes.begin(), envelopes.end());
    if (!(top > 0)) {
        return {};
    }
    // Otsu's method over a histogram of kSplitBins steps up to the largest.
    std::vector<double> counts(kSplitBins, 0.0);
    std::vector<double> sums(kSplitBins, 0.0);
    double squares = 0;
    for (const float e : envelopes) {
        const auto bin = std::min(kSplitBins - 1, static_cast<std::size_t>(e / top * kSplitBins));
        counts[bin] += 1;
        sums[bin] += e;
        squares += static_cast<double>(e) * e;
    }
    const auto n = static_cast<double>(envelopes.size());
    double total = 0;
    for (const double sum : sums) {
        total += sum;
    }
    const double mean = total / n;
    const double variance = squares / n - mean * mean;
    double belowCount = 0;
    double below = 0;
    double bestScore = 0;
    std::size_t split = kSplitBins / 2;
    for (std::size_t bin = 0; bin + 1 < kSplitBins; ++bin) {
        belowCount += counts[bin];
        below += sums[bin];
        if (belowCount == 0 || belowCount == n) {
            continue;
        }
        const double share = belowCount / n;
        const double difference = (total - below) / (n - belowCount) - below / belowCount;
        const double score = share * (1 - share) * difference * difference;
        if (score > bestScore) {
            bestScore = score;
            split = bin + 1;
        }
    }
    const float threshold = top * static_cast<float>(split) / kSplitBins;
    const std::size_t count = envelopes.size();

    std::vector<float> marks;
    std::vector<float> spaces;
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        const bool above = envelopes[i - 1] >= threshold;
        if (i == count || (envelopes[i] >= threshold) != above) {
            (above ? marks : spaces).push_back(envelopes[(runStart + i - 1) / 2]);
            runStart = i;
        }
    }
    const auto median = [](std::vector<float>& values) {
        if (values.empty()) {
            return 0.0F;
        }
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    };
    return {{median(marks), median(spaces)}, variance > 0 ? bestScore / variance : 0.0};
}

KeyingDetector::KeyingDetector(double rate)
    : rate_(rate), filter_(rate), envelopes_(static_cast<std::size_t>(std::ceil(rate))) {
    setDot(kFirstDot);
}

void KeyingDetector::setDot(double dot) {
    const int length = filterLength(dot, rate_);
    if (std::abs(length - filterLength_) * 20 > filterLength_) {
        filterLength_ = length;
        filter_.setLength(length);
        shortestRun_ = std::max(1, static_cast<int>(std::lround(kShortestRun * length)));
        // The envelope takes a filter length to rise or fall, so a
        // threshold below half height stretches every mark and shrinks
        // every gap by this much; the hysteresis moves both ends alike.
        stretch_ = static_cast<int>(std::lround((1 - 2 * kThresholdShare) * static_cast<float>(length)));
    }
}

// The envelope in the middle of a run is the run's level, whether it
// was a dot (the peak of its triangle) or anything longer. Runs shorter
// than half a dot are mostly noise, whose levels would pull the two
// together and let in more noise.
void KeyingDetector::learn(const Run& run) {
    if (2 * run.length < filterLength_) {
        return;
    }
    const std::size_t age = std::min(static_cast<std::size_t>(pending_ + run.length / 2), envelopes_.length() - 1);
    float& level = run.keyed ? levels_.mark : levels_.space;
    level += static_cast<float>(kLevelLearning) * (envelopes_.at(age) - level);
}

}  // namespace keytalk::decoding
