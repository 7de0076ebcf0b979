// How the decoder hears Morse code, stage by stage:
//
//  1. A low-pass filter takes the input down to about 4 kHz, enough for
//     tones up to 1200 Hz, so that all later stages cost the same at any
//     input rate.
//  2. Tone search: an FFT of each half second, averaged over a few seconds,
//     finds the strongest lasting peak between 300 and 1200 Hz.
//  3. Mixing: a complex oscillator at that tone moves it to 0 Hz, and a
//     second low-pass filter takes the result down to about 500 Hz. The
//     mixer runs 2 s behind the search, so even the first tone is mixed
//     at the right frequency.
//  4. Matched filter: the average of the mixed signal over one dot length,
//     and its magnitude, the envelope. A dot-long average gathers all of a
//     dot's energy and as little noise as it can, and it keeps the length of
//     every mark and gap longer than half a dot, measured at half height.
//  5. Levels: a threshold a little below halfway between the mark and
//     space levels, both learnt from the envelope at the middle of each
//     mark and gap, with a little hysteresis, cuts the envelope into runs.
//     The runs are what the decoder learns the speed from, and the levels
//     what the reader (7) starts from.
//  6. Timing: the dot length fits the recent marks (dots and dashes, one and
//     three) and the gaps inside groups (one); the character gap fits the
//     longer gaps (character gaps and word gaps, three and seven), so that
//     Farnsworth spacing, which stretches only those, still gives word
//     breaks; and the spread says how far lengths stray from these. A mark
//     under two dots is a dot; a gap under two dots joins elements, one
//     over 5/3 character gaps breaks words.
//  7. Reading (keying_reader.h): the likeliest sequence of marks and gaps
//     in the mixed signal, weighing the tone's evidence in each against how
//     likely its length is by the timing, and each group by whether the
//     table has it. It hears the tone coherently when the phase runs on
//     from mark to mark, which halves the noise. Its marks and gaps feed
//     the timing (6), which follows the speed.
//
// Until it has heard a few characters, the decoder keeps the mixed signal
// and learns the speed and the levels from all of it, trying filters for
// every speed; then it decodes what it kept from the start, so the first
// characters come out as right as the later ones. Every 20 s it listens to
// the last 20 s in the same way, to find the speed again should noise have
// led it astray.
#include "decoder/morse_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "decoder/keying_reader.h"
#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace keytalk {

namespace {

using Complex = std::complex<float>;

constexpr double kTwoPi = 2 * std::numbers::pi;

// Stage 1: the rate the tone search and the mixer work at.
constexpr double kSearchRate = 4000;

// Stage 2: 2048 samples are half a second, with 2 Hz between bins; the
// windows follow each other without overlap, and the average weighs the
// newest by kSpectrumSmoothing.
constexpr std::size_t kSearchWindow = 2048;
constexpr double kLowestTone = 300;
constexpr double kHighestTone = 1200;
constexpr double kSpectrumSmoothing = 0.3;
// A tone is there when its peak stands this far above the noise around it;
// noise alone stays under 3 once kWindowsToDetect windows are averaged.
constexpr double kDetectionRatio = 5;
constexpr int kWindowsToDetect = 4;
constexpr std::size_t kBlockBins = 16;  // 31 Hz
constexpr std::size_t kNoiseBlocks = 5;
// A peak further than this from the tone followed is another signal, taken
// over only when it stays the strongest for kTakeOverWindows windows.
constexpr double kFollowHz = 10;
constexpr int kTakeOverWindows = 3;
// The mixer's lag behind the search: as long as finding a tone takes, both
// at the start (kWindowsToDetect windows) and for a tone that begins later
// (three windows, the first of them only partly keyed).
constexpr std::size_t kMixerDelay = kWindowsToDetect * kSearchWindow;

// Stage 3: the mixed signal goes down 8 times, to about 500 Hz, through a
// Blackman window 8 ms long: flat over the tone's keying sidebands, and
// deaf to the tone's mirror image at twice its frequency.
constexpr int kBasebandDecimation = 8;
constexpr int kBasebandTaps = 4 * kBasebandDecimation;

// Dots from 50 down to 4 WPM are looked for, beyond the 40..5 promised.
constexpr double kShortestDot = 1.2 / 50;
constexpr double kLongestDot = decoding::kLongestDotSeconds;

// Stage 5.
// The threshold lies this far from the space level to the mark level, and
// the hysteresis is that much either side of it, as shares of the span.
// Noise alone has a long tail upwards and a tone in noise a short one
// downwards, so fewest errors come a little below midway.
constexpr float kThresholdShare = 0.45F;
constexpr float kHysteresis = 0.05F;
constexpr double kShortestRun = 0.2;     // in dots
constexpr double kLevelLearning = 0.08;  // per mark or gap

// Stage 6. Fits give each mark or gap a cost: how far it lies from what it
// is taken for (as a ratio, in logs), at most kOutlierCost for one that
// fits nothing. A gap between groups costs kGroupGapCost, so that of two
// readings that fit alike the one with longer groups wins: otherwise a
// text of dots alone fits as dashes at a third of the speed, and in noise
// shorter dots would win by calling the gaps within groups gaps between.
constexpr double kOutlierCost = 0.47;  // ln 1.6
constexpr double kGroupGapCost = 0.3;
// Likewise a gap read as a word break costs kWordGapCost, so that gaps all
// alike are character gaps: one long word, not a run of single letters.
constexpr double kWordGapCost = 0.1;
constexpr double kDotDashRatio = 3;
constexpr double kWordBreakRatio = 5.0 / 3.0;  // midway between 3 and 7 units
// The same in logs, as the fits use them; candidates step by 2 %.
constexpr double kLogDash = 1.0986122886681098;       // ln 3
constexpr double kLogWord = 0.8472978603872037;       // ln 7/3
constexpr double kLogWordBreak = 0.5108256237659907;  // ln 5/3
constexpr double kLogTwo = 0.6931471805599453;        // ln 2
constexpr double kLogFitStep = 0.0198026272961797;    // ln 1.02
// Once the speed is known, one refit moves it by at most 25 %, and marks
// and gaps under half a dot are left out of it: noise that reads as short
// marks could otherwise talk the filter into ever shorter dots and so hear
// ever more noise. Neither slow changes nor hand-sent timing come near.
constexpr double kLogSpeedStep = 0.2231435513142098;  // ln 1.25
constexpr double kShortestRunSeconds = 0.001;
// The spread of lengths as the reader expects it, from a machine's timing
// to a hand's: tighter would trust too much in timing that noise has
// blurred, looser would let noise cut and join marks at will.
constexpr double kTightestSpread = 0.015;
constexpr double kLoosestSpread = 0.2;
constexpr std::size_t kRecentMarks = 48;
constexpr std::size_t kRecentGaps = 48;
constexpr std::size_t kMarksToRefit = 8;
constexpr std::size_t kGapsToRefit = 3;
// A group longer than any in the table is written out at this length, so
// that an endless run of dots cannot hold text back.
constexpr std::size_t kLongestGroup = 16;

// Learning the speed at the start: the mixed signal is kept until
// kWarmUpMarks marks are heard that fit, or kWarmUpSeconds have passed,
// looked at every kWarmUpCheckSeconds or more with filters kLadderStep
// apart.
constexpr std::size_t kWarmUpMarks = 16;
// A fit this good is timing, not noise cut into pieces, which fits at
// about 0.3 whatever the filter.
constexpr double kSettledFit = 0.25;
constexpr double kLogSameSpeed = 0.09531017980432493;  // ln 1.1
constexpr double kWarmUpSeconds = 30;
constexpr double kWarmUpCheckSeconds = 1;
constexpr double kLadderStep = 1.4;
// Each rung is the one before times kLadderStep, as the ladder was tuned;
// the count is pinned so the last rung is the last not past kLongestDot.
constexpr std::array<double, 8> ladder() {
    std::array<double, 8> rungs{};
    double rung = kShortestDot;
    for (double& each : rungs) {
        each = rung;
        rung *= kLadderStep;
    }
    return rungs;
}
constexpr std::array<double, 8> kLadder = ladder();
static_assert(kLadder.back() <= kLongestDot && kLadder.back() * kLadderStep > kLongestDot);
// Afterwards, the last kCheckSeconds are listened to in the same way as
// often; a speed kLogLostSpeed away (30 %) from the one followed, and
// heard kClearlyBetter, replaces it.
constexpr double kCheckSeconds = 20;
constexpr double kLogLostSpeed = 0.26236426446749106;  // ln 1.3
// Scores (see learnSpeed) of speeds heard alike differ by under 0.03.
constexpr double kClearlyBetter = 0.05;
// Where the keying detector starts before anything is known.
constexpr double kFirstDot = 0.035;

// The last `length` items, newest first; older than those reads as zero.
template <typename T>
class DelayLine {
public:
    explicit DelayLine(std::size_t length) : items_(length, T{}) {}

    void push(T item) {
        newest_ = newest_ == 0 ? items_.size() - 1 : newest_ - 1;
        items_[newest_] = item;
    }

    [[nodiscard]] const T& at(std::size_t age) const {
        const std::size_t index = newest_ + age;
        return items_[index < items_.size() ? index : index - items_.size()];
    }

    [[nodiscard]] std::size_t length() const noexcept { return items_.size(); }

private:
    std::vector<T> items_;
    std::size_t newest_ = 0;
};

// The most recent values, in no particular order.
class Recent {
public:
    explicit Recent(std::size_t capacity) { values_.reserve(capacity); }

    void push(double value) {
        if (values_.size() < values_.capacity()) {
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
    std::vector<double> values_;
    std::size_t next_ = 0;
};

// Stage 1: a triangular window over two input periods of the lower rate,
// one output every `factor` inputs. It passes 300..1200 Hz within 3 dB and
// folds little noise into it.
class FirstFilter {
public:
    explicit FirstFilter(int factor) : factor_(factor), history_(static_cast<std::size_t>(2 * factor - 1)) {
        double sum = 0;
        for (int i = 0; i < 2 * factor - 1; ++i) {
            weights_.push_back(static_cast<float>(factor - std::abs(i - (factor - 1))));
            sum += weights_.back();
        }
        for (float& weight : weights_) {
            weight = static_cast<float>(weight / sum);
        }
    }

    std::optional<float> push(float sample) {
        history_.push(sample);
        if (++count_ < factor_) {
            return std::nullopt;
        }
        count_ = 0;
        float sum = 0;
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            sum += weights_[i] * history_.at(i);
        }
        return sum;
    }

private:
    int factor_;
    int count_ = 0;
    std::vector<float> weights_;
    DelayLine<float> history_;
};

// In-place radix-2 FFT of `re` + i `im`, both of the twiddles' size times
// two; the twiddles hold exp(-2 pi i k / n) for k < n / 2.
void transform(std::vector<double>& re, std::vector<double>& im, const std::vector<double>& twiddleRe,
               const std::vector<double>& twiddleIm) {
    const std::size_t n = re.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t half = 1; half < n; half <<= 1) {
        const std::size_t stride = n / (2 * half);
        for (std::size_t start = 0; start < n; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                const double wr = twiddleRe[k * stride];
                const double wi = twiddleIm[k * stride];
                const std::size_t a = start + k;
                const std::size_t b = a + half;
                const double br = wr * re[b] - wi * im[b];
                const double bi = wr * im[b] + wi * re[b];
                re[b] = re[a] - br;
                im[b] = im[a] - bi;
                re[a] += br;
                im[a] += bi;
            }
        }
    }
}

// Stage 2.
class ToneSearch {
public:
    explicit ToneSearch(double rate)
        : rate_(rate),
          window_(kSearchWindow),
          twiddleRe_(kSearchWindow / 2),
          twiddleIm_(kSearchWindow / 2),
          re_(kSearchWindow),
          im_(kSearchWindow),
          spectrum_(kSearchWindow / 2, 0.0) {
        for (std::size_t i = 0; i < kSearchWindow; ++i) {
            window_[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / kSearchWindow);
        }
        for (std::size_t k = 0; k < twiddleRe_.size(); ++k) {
            twiddleRe_[k] = std::cos(kTwoPi * static_cast<double>(k) / kSearchWindow);
            twiddleIm_[k] = -std::sin(kTwoPi * static_cast<double>(k) / kSearchWindow);
        }
        const double binHz = rate / kSearchWindow;
        low_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(kLowestTone / binHz)));
        high_ = std::min(kSearchWindow / 2 - 2, static_cast<std::size_t>(std::floor(kHighestTone / binHz)));
    }

    // Looks at the newest window of `recent` and returns the tone followed.
    // At the end of the input there may be no more windows to wait for.
    std::optional<double> look(const DelayLine<float>& recent, bool last = false) {
        for (std::size_t i = 0; i < kSearchWindow; ++i) {
            re_[i] = window_[i] * recent.at(kSearchWindow - 1 - i);
            im_[i] = 0;
        }
        transform(re_, im_, twiddleRe_, twiddleIm_);
        // The first windows weigh alike, so that none stands for the rest.
        ++windowsSeen_;
        const double weight = std::max(kSpectrumSmoothing, 1.0 / windowsSeen_);
        for (std::size_t k = 0; k < spectrum_.size(); ++k) {
            spectrum_[k] += weight * (re_[k] * re_[k] + im_[k] * im_[k] - spectrum_[k]);
        }

        // The strongest bin against the noise around it, so that a sloping
        // noise floor (the first filter's, or the noise's own) has no peak
        // of its own. The noise near a bin is the median of the medians of
        // kNoiseBlocks blocks of kBlockBins bins around it; a tone fills
        // too few bins to move it.
        blockMedians_.clear();
        for (std::size_t start = low_; start <= high_; start += kBlockBins) {
            near_.assign(spectrum_.begin() + static_cast<std::ptrdiff_t>(start),
                         spectrum_.begin() + static_cast<std::ptrdiff_t>(std::min(start + kBlockBins, high_ + 1)));
            blockMedians_.push_back(median(near_));
        }
        std::size_t peak = low_;
        double peakRatio = 0;
        for (std::size_t k = low_; k <= high_; ++k) {
            const std::size_t block = (k - low_) / kBlockBins;
            const std::size_t first = block > kNoiseBlocks / 2 ? block - kNoiseBlocks / 2 : 0;
            const std::size_t last = std::min(blockMedians_.size(), first + kNoiseBlocks);
            if ((k - low_) % kBlockBins == 0) {
                near_.assign(blockMedians_.begin() + static_cast<std::ptrdiff_t>(first),
                             blockMedians_.begin() + static_cast<std::ptrdiff_t>(last));
                noise_ = median(near_) + 1e-30;
            }
            const double ratio = spectrum_[k] / noise_;
            if (ratio > peakRatio) {
                peakRatio = ratio;
                peak = k;
            }
        }
        // A tone lasts: the same peak must stand out in two windows running.
        const bool standsOut = peakRatio > kDetectionRatio;
        const bool lasted = standsOut && lastPeak_ && (peak > *lastPeak_ ? peak - *lastPeak_ : *lastPeak_ - peak) <= 2;
        lastPeak_ = standsOut ? std::optional<std::size_t>(peak) : std::nullopt;
        if (!(last ? standsOut : lasted && windowsSeen_ >= kWindowsToDetect)) {
            takeOver_ = 0;
            return tone_;
        }

        // The peak between bins, from a parabola through the logs of three.
        const double left = std::log(spectrum_[peak - 1] + 1e-30);
        const double centre = std::log(spectrum_[peak] + 1e-30);
        const double right = std::log(spectrum_[peak + 1] + 1e-30);
        const double curvature = left - 2 * centre + right;
        const double offset = curvature < 0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
        const double found = (static_cast<double>(peak) + offset) * rate_ / kSearchWindow;

        if (!tone_ || std::abs(found - *tone_) <= kFollowHz || ++takeOver_ >= kTakeOverWindows) {
            tone_ = found;
            takeOver_ = 0;
        }
        return tone_;
    }

private:
    static double median(std::vector<double>& values) {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    double rate_;
    std::vector<double> window_;
    std::vector<double> twiddleRe_;
    std::vector<double> twiddleIm_;
    std::vector<double> re_;  // the window being transformed
    std::vector<double> im_;
    std::vector<double> spectrum_;
    std::size_t low_ = 0;
    std::size_t high_ = 0;
    int windowsSeen_ = 0;
    int takeOver_ = 0;
    std::optional<std::size_t> lastPeak_;
    std::optional<double> tone_;
    std::vector<double> blockMedians_;
    std::vector<double> near_;
    double noise_ = 0;
};

// Stage 3.
class Mixer {
public:
    explicit Mixer(double rate) : rate_(rate), history_(kBasebandTaps) {
        double sum = 0;
        for (int i = 0; i < kBasebandTaps; ++i) {
            const double x = kTwoPi * (i + 0.5) / kBasebandTaps;
            weights_.push_back(static_cast<float>(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x)));
            sum += weights_.back();
        }
        for (float& weight : weights_) {
            weight = static_cast<float>(weight / sum);
        }
    }

    void setTone(double hz) { step_ = std::polar(1.0, -kTwoPi * hz / rate_); }

    // One mixed sample every kBasebandDecimation inputs.
    std::optional<Complex> push(float sample) {
        history_.push(
            {static_cast<float>(sample * oscillator_.real()), static_cast<float>(sample * oscillator_.imag())});
        oscillator_ = {oscillator_.real() * step_.real() - oscillator_.imag() * step_.imag(),
                       oscillator_.real() * step_.imag() + oscillator_.imag() * step_.real()};
        // Turning by multiplication drifts off the unit circle by rounding;
        // one Newton step per sample pulls it back.
        oscillator_ *= 1.5 - 0.5 * std::norm(oscillator_);
        if (++count_ < kBasebandDecimation) {
            return std::nullopt;
        }
        count_ = 0;
        Complex sum;
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            sum += weights_[i] * history_.at(i);
        }
        return sum;
    }

private:
    double rate_;
    std::complex<double> step_{1, 0};
    std::complex<double> oscillator_{1, 0};
    int count_ = 0;
    std::vector<float> weights_;
    DelayLine<Complex> history_;
};

int filterLength(double dot, double rate) {
    return std::clamp(static_cast<int>(std::lround(dot * rate)), 2, static_cast<int>(std::ceil(kLongestDot * rate)));
}

// Stage 4: the mean of the last `length` mixed samples, centred on a fixed
// point in the past so that changing the length does not move the time.
class MatchedFilter {
public:
    explicit MatchedFilter(double rate)
        : longest_(static_cast<std::size_t>(std::ceil(kLongestDot * rate))), history_(longest_ + 1) {}

    void setLength(int length) {
        length_ = static_cast<std::size_t>(length);
        start_ = (longest_ - length_) / 2;
        sum_ = 0;
        for (std::size_t age = start_; age < start_ + length_; ++age) {
            sum_ += std::complex<double>(history_.at(age));
        }
    }

    // The envelope: how loud the tone was over `length` samples around a
    // point half the longest filter ago.
    float push(Complex sample) {
        history_.push(sample);
        sum_ += std::complex<double>(history_.at(start_)) - std::complex<double>(history_.at(start_ + length_));
        return static_cast<float>(std::sqrt(std::norm(sum_)) / static_cast<double>(length_));
    }

private:
    std::size_t longest_;
    DelayLine<Complex> history_;
    std::size_t length_ = 1;
    std::size_t start_ = 0;
    std::complex<double> sum_;
};

struct Levels {
    float mark = 0;
    float space = 0;
};

constexpr std::size_t kSplitBins = 256;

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

struct Run {
    bool keyed = false;
    int length = 0;  // in mixed samples
};

// Stage 5.
class KeyingDetector {
public:
    explicit KeyingDetector(double rate)
        : rate_(rate), filter_(rate), envelopes_(static_cast<std::size_t>(std::ceil(rate))) {
        setDot(kFirstDot);
    }

    void setDot(double dot) {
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

    void setLevels(Levels levels) { levels_ = levels; }
    [[nodiscard]] Levels levels() const noexcept { return levels_; }

    // The run that ended with this sample, if one did.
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
    // The envelope in the middle of a run is the run's level, whether it
    // was a dot (the peak of its triangle) or anything longer. Runs shorter
    // than half a dot are mostly noise, whose levels would pull the two
    // together and let in more noise.
    void learn(const Run& run) {
        if (2 * run.length < filterLength_) {
            return;
        }
        const std::size_t age = std::min(static_cast<std::size_t>(pending_ + run.length / 2), envelopes_.length() - 1);
        float& level = run.keyed ? levels_.mark : levels_.space;
        level += static_cast<float>(kLevelLearning) * (envelopes_.at(age) - level);
    }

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

// Stage 6: the dot length and the character gap, fitted to recent marks
// and gaps. Lengths are kept as logs of seconds, so that a fit compares
// ratios by subtracting.
class TimingEstimator {
public:
    explicit TimingEstimator(double dot = 1.2 / 20) { restart(dot, kDotDashRatio * dot); }

    void restart(double dot, double characterGap, double spread = kLoosestSpread) {
        dot_ = dot;
        characterGap_ = characterGap;
        marks_.clear();
        gaps_.clear();
        spread_ = spread;
    }

    // A run's correction for the filter can leave it at nothing.
    void addMark(double seconds) { marks_.push(std::log(std::max(seconds, kShortestRunSeconds))); }
    void addGap(double seconds) { gaps_.push(std::log(std::max(seconds, kShortestRunSeconds))); }

    [[nodiscard]] double dot() const noexcept { return dot_; }
    [[nodiscard]] double characterGap() const noexcept { return characterGap_; }
    [[nodiscard]] double wordBreak() const noexcept { return kWordBreakRatio * characterGap_; }
    // How badly the last dot fit went, per mark and gap: from 0 for timing
    // as clean as a machine's to kOutlierCost for noise.
    [[nodiscard]] double fitCost() const noexcept { return fitCost_; }
    // How far marks and gaps within groups stray from the dot and the dash,
    // as the standard deviation of their logarithm: a few per cent for a
    // machine, up to a fifth for a hand on a key.
    [[nodiscard]] double spread() const noexcept { return spread_; }

    // Refits what enough has been heard for, following gradual changes.
    // `anew` takes what there is and looks at every speed.
    void refit(bool anew) {
        if (anew && !marks_.values().empty()) {
            fitDot(std::log(kShortestDot), std::log(kLongestDot), -std::numeric_limits<double>::infinity());
        } else if (marks_.values().size() >= kMarksToRefit) {
            const double now = std::log(dot_);
            fitDot(std::max(now - kLogSpeedStep, std::log(kShortestDot)),
                   std::min(now + kLogSpeedStep, std::log(kLongestDot)), now - kLogTwo);
        }
        const double groupGap = std::log(2 * dot_);
        const auto longGaps = std::count_if(gaps_.values().begin(), gaps_.values().end(),
                                            [groupGap](double gap) { return gap >= groupGap; });
        if (anew && longGaps > 0) {
            fitCharacterGap(groupGap, *std::max_element(gaps_.values().begin(), gaps_.values().end()));
        } else if (static_cast<std::size_t>(longGaps) >= kGapsToRefit) {
            const double now = std::log(characterGap_);
            fitCharacterGap(std::max(now - kLogSpeedStep, groupGap), now + kLogSpeedStep);
        }
    }

private:
    // Marks are one or three dots; gaps under two dots are one. Marks and
    // gaps shorter than `ignored` are left out.
    [[nodiscard]] double dotCost(double dot, double ignored) const {
        double cost = 0;
        for (const double mark : marks_.values()) {
            if (mark >= ignored) {
                cost += std::min({std::abs(mark - dot), std::abs(mark - dot - kLogDash), kOutlierCost});
            }
        }
        for (const double gap : gaps_.values()) {
            if (gap >= ignored) {
                cost += gap < dot + kLogTwo ? std::min(std::abs(gap - dot), kOutlierCost) : kGroupGapCost;
            }
        }
        return cost;
    }

    // Ties go to the longer dot.
    void fitDot(double shortest, double longest, double ignored) {
        double best = longest;
        double bestCost = dotCost(best, ignored);
        // The candidates are the running difference, not longest - i * step:
        // the fit was tuned on these exact values and an index would round them differently.
        // NOLINTNEXTLINE(clang-analyzer-security.FloatLoopCounter)
        for (double dot = longest - kLogFitStep; dot >= shortest; dot -= kLogFitStep) {
            const double cost = dotCost(dot, ignored);
            if (cost < bestCost) {
                bestCost = cost;
                best = dot;
            }
        }
        // Refined to the mean of what fits.
        double sum = 0;
        int count = 0;
        std::size_t heard = 0;
        for (const double mark : marks_.values()) {
            const double asDot = std::abs(mark - best);
            const double asDash = std::abs(mark - best - kLogDash);
            heard += mark >= ignored ? 1 : 0;
            if (mark >= ignored && std::min(asDot, asDash) < kOutlierCost) {
                sum += asDot <= asDash ? mark : mark - kLogDash;
                ++count;
            }
        }
        for (const double gap : gaps_.values()) {
            heard += gap >= ignored ? 1 : 0;
            if (gap >= ignored && gap < best + kLogTwo && std::abs(gap - best) < kOutlierCost) {
                sum += gap;
                ++count;
            }
        }
        fitCost_ = heard > 0 ? bestCost / static_cast<double>(heard) : kOutlierCost;
        dot_ = std::exp(std::clamp(count > 0 ? sum / count : best, shortest, longest));
        fitSpread(ignored);
    }

    void fitSpread(double ignored) {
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
                add(std::min(std::abs(mark - dot), std::abs(mark - dot - kLogDash)));
            }
        }
        for (const double gap : gaps_.values()) {
            if (gap >= ignored && gap < dot + kLogTwo) {
                add(std::abs(gap - dot));
            }
        }
        if (count >= static_cast<int>(kMarksToRefit)) {
            spread_ = std::clamp(std::sqrt(squares / count), kTightestSpread, kLoosestSpread);
        }
    }

    // Gaps of two dots and more are character gaps, or word gaps 7/3 as long.
    [[nodiscard]] double gapCost(double characterGap) const {
        const double groupGap = std::log(2 * dot_);
        double cost = 0;
        for (const double gap : gaps_.values()) {
            if (gap >= groupGap) {
                cost += std::min({std::abs(gap - characterGap), std::abs(gap - characterGap - kLogWord), kOutlierCost});
                cost += gap > characterGap + kLogWordBreak ? kWordGapCost : 0.0;
            }
        }
        return cost;
    }

    // Ties go to the shorter gap.
    void fitCharacterGap(double shortest, double longest) {
        double best = shortest;
        double bestCost = gapCost(best);
        // A running sum, for the same reason as in fitDot.
        // NOLINTNEXTLINE(clang-analyzer-security.FloatLoopCounter)
        for (double gap = shortest + kLogFitStep; gap <= longest; gap += kLogFitStep) {
            const double cost = gapCost(gap);
            if (cost < bestCost) {
                bestCost = cost;
                best = gap;
            }
        }
        const double groupGap = std::log(2 * dot_);
        double sum = 0;
        int count = 0;
        for (const double gap : gaps_.values()) {
            if (gap >= groupGap) {
                const double asCharacter = std::abs(gap - best);
                const double asWord = std::abs(gap - best - kLogWord);
                if (std::min(asCharacter, asWord) < kOutlierCost) {
                    sum += asCharacter <= asWord ? gap : gap - kLogWord;
                    ++count;
                }
            }
        }
        characterGap_ = std::exp(std::clamp(count > 0 ? sum / count : best, shortest, std::max(shortest, longest)));
    }

    double dot_ = 0;
    double characterGap_ = 0;
    double fitCost_ = kOutlierCost;
    double spread_ = kLoosestSpread;
    Recent marks_{kRecentMarks};
    Recent gaps_{kRecentGaps};
};

// Stage 6, the writing: runs in, Morse text out.
class MorseWriter {
public:
    MorseWriter(double rate, std::u16string& out) : rate_(rate), out_(&out) {}

    TimingEstimator& timing() noexcept { return timing_; }
    [[nodiscard]] const TimingEstimator& timing() const noexcept { return timing_; }

    void mark(int length) {
        const double seconds = length / rate_;
        group_ += seconds < 2 * timing_.dot() ? u'.' : u'-';
        sawMark_ = true;
        timing_.addMark(seconds);
        timing_.refit(false);
        if (group_.size() >= kLongestGroup) {
            writeGroup();
        }
    }

    // A gap that a mark ends.
    void gap(int length) {
        if (!sawMark_) {
            return;  // silence before the first tone
        }
        const double seconds = length / rate_;
        if (seconds >= 2 * timing_.dot()) {
            writeGroup();
        }
        timing_.addGap(seconds);
        timing_.refit(false);
        if (seconds > timing_.wordBreak() && wroteGroup_) {
            *out_ += kWordCode;
            *out_ += kGroupTerminator;
        }
    }

    // A gap still going: a group ends as soon as the gap is long enough.
    void gapSoFar(int length) {
        if (!group_.empty() && length / rate_ >= 2 * timing_.dot()) {
            writeGroup();
        }
    }

    void finish() { writeGroup(); }

private:
    void writeGroup() {
        if (!group_.empty()) {
            *out_ += group_;
            *out_ += kGroupTerminator;
            group_.clear();
            wroteGroup_ = true;
        }
    }

    double rate_;
    std::u16string* out_;
    TimingEstimator timing_;
    std::u16string group_;
    bool sawMark_ = false;
    bool wroteGroup_ = false;
};

// One run of stages 4 to 6 over kept mixed samples, to learn from.
struct Study {
    TimingEstimator timing;
    Levels levels;
    double separation = 0;
    std::size_t marks = 0;
};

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
    result.timing.restart(dot, kDotDashRatio * dot);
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
    result.timing.refit(true);
    result.levels = detector.levels();
    return result;
}

// The speed at the start. Each filter of a ladder across all speeds hears
// the kept sound, and finds a dot; each dot found is then heard with its
// own filter. A filter much shorter than a dot lets noise blur the two
// levels and cut marks into pieces of any length; one much longer smears
// the keying and merges marks. The dot whose filter keeps the levels
// furthest apart while the marks and gaps fit dots and dashes wins.
double score(const Study& study) { return study.separation - study.timing.fitCost(); }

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

int firstFactor(int sampleRate) { return std::max(1, static_cast<int>(std::lround(sampleRate / kSearchRate))); }

}  // namespace

struct MorseDecoder::State {
    explicit State(int rate)
        : sampleRate(rate),
          firstFilter(firstFactor(rate)),
          searchRate(static_cast<double>(rate) / firstFactor(rate)),
          mixedRate(searchRate / kBasebandDecimation),
          recent(kMixerDelay),
          search(searchRate),
          mixer(searchRate),
          lately(static_cast<std::size_t>(kCheckSeconds * mixedRate)),
          reader(mixedRate),
          writer(mixedRate, text) {}

    void take(float sample) {
        if (const std::optional<float> filtered = firstFilter.push(sample)) {
            takeFiltered(*filtered);
        }
    }

    void takeFiltered(float sample) {
        const float delayed = recent.at(recent.length() - 1);
        recent.push(sample);
        if (++sinceLook == kSearchWindow) {
            sinceLook = 0;
            look();
        }
        if (tone) {
            mix(delayed);
        }
    }

    void look(bool last = false) {
        tone = search.look(recent, last);
        if (tone) {
            mixer.setTone(*tone);
        }
    }

    void mix(float sample) {
        if (const std::optional<Complex> mixed = mixer.push(sample)) {
            takeMixed(*mixed);
        }
    }

    void takeMixed(Complex sample) {
        if (!warmingUp) {
            decode(sample);
            return;
        }
        kept.push_back(sample);
        if (kept.size() >= nextWarmUpCheck) {
            // Checks come further apart as the sound kept grows, so that
            // all of them together cost a few times the last one.
            nextWarmUpCheck = std::max(kept.size() + static_cast<std::size_t>(kWarmUpCheckSeconds * mixedRate),
                                       kept.size() + kept.size() / 4);
            endWarmUp(false);
        }
    }

    void decode(Complex sample) {
        lately.push(sample);
        if (++sinceCheck == lately.length()) {
            sinceCheck = 0;
            checkSpeed();
        }
        reader.setTiming(readerTiming(writer.timing()));
        decided.clear();
        reader.push(sample, decided);
        write(decided);
    }

    [[nodiscard]] decoding::KeyingTiming readerTiming(const TimingEstimator& timing) const {
        return {timing.dot() * mixedRate, timing.characterGap() * mixedRate, timing.spread()};
    }

    // Levels for a reader to start from, until it has learnt its own from
    // what it decides. The study's are envelopes averaged over a filter of
    // L samples: the space level is the mean of noise alone,
    // sqrt(pi/4 * power / L), and the mark level holds the tone and a
    // little noise.
    void giveLevels(const Levels& levels, decoding::KeyingReader& to) const {
        if (!(levels.mark > levels.space)) {
            return;
        }
        const double length = filterLength(writer.timing().dot(), mixedRate);
        const double space = levels.space;
        const double mark = levels.mark;
        const double noise = 4 * length * space * space / std::numbers::pi;
        to.setLevels(std::sqrt(std::max(mark * mark - noise / length, mark * mark / 4)), noise);
    }

    static void feed(MorseWriter& to, const std::vector<decoding::Segment>& segments) {
        for (const decoding::Segment& segment : segments) {
            if (segment.keyed) {
                to.mark(segment.length);
            } else {
                to.gap(segment.length);
            }
        }
    }

    void write(const std::vector<decoding::Segment>& segments) {
        feed(writer, segments);
        if (const std::optional<int> gap = reader.gapInProgress()) {
            writer.gapSoFar(*gap);
        }
    }

    // Listens to the last stretch of sound as to the first, and with the
    // speed followed: when another speed far from it is heard clearly
    // better, the one followed was lost, and is taken from there.
    void checkSpeed() {
        std::vector<Complex> samples(lately.length());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = lately.at(samples.size() - 1 - i);
        }
        const Study learnt = learnSpeed(samples, mixedRate);
        const Study followed = study(samples, writer.timing().dot(), mixedRate);
        const double change = std::abs(std::log(learnt.timing.dot() / writer.timing().dot()));
        if (learnt.marks >= kWarmUpMarks && learnt.timing.fitCost() < kSettledFit && change > kLogLostSpeed &&
            score(learnt) > score(followed) + kClearlyBetter) {
            writer.timing().restart(learnt.timing.dot(), learnt.timing.characterGap());
            speedKnown = true;
        }
    }

    // Learns the speed and the levels from all that is kept and decodes it.
    void endWarmUp(bool force) {
        const Study learnt = learnSpeed(kept, mixedRate);
        // Noise read as marks gives a different speed each time; timing
        // gives the same one a second later.
        const bool again = lastWarmUpDot && std::abs(std::log(learnt.timing.dot() / *lastWarmUpDot)) < kLogSameSpeed;
        const bool settled = learnt.marks >= kWarmUpMarks && learnt.timing.fitCost() < kSettledFit && again;
        lastWarmUpDot = learnt.timing.dot();
        if (!force && !settled && static_cast<double>(kept.size()) < kWarmUpSeconds * mixedRate) {
            return;
        }
        if (learnt.marks > 0) {
            writer.timing().restart(learnt.timing.dot(), learnt.timing.characterGap());
            speedKnown = true;
        }
        warmingUp = false;
        // A first hearing of the kept sound teaches the reader the levels
        // and whether the phase runs on, and the timing how closely the
        // sender keeps to it, so that the first characters are read as
        // well as the later ones.
        decoding::KeyingReader first(mixedRate);
        giveLevels(learnt.levels, first);
        giveLevels(learnt.levels, reader);
        std::u16string unused;
        MorseWriter firstWriter(mixedRate, unused);
        firstWriter.timing() = writer.timing();
        std::vector<decoding::Segment> heard;
        for (const Complex sample : kept) {
            first.setTiming(readerTiming(firstWriter.timing()));
            heard.clear();
            first.push(sample, heard);
            feed(firstWriter, heard);
        }
        reader.startFrom(first);
        const TimingEstimator& heardTiming = firstWriter.timing();
        writer.timing().restart(heardTiming.dot(), heardTiming.characterGap(), heardTiming.spread());
        for (const Complex sample : kept) {
            decode(sample);
        }
        kept.clear();
        kept.shrink_to_fit();
    }

    void finish() {
        if (!tone) {
            look(true);  // the input may have been too short to find a tone in
        }
        if (tone) {
            for (std::size_t i = 0; i < recent.length(); ++i) {
                mix(recent.at(recent.length() - 1 - i));
            }
            // Silence to carry the last samples through both filters.
            for (int i = 0; i < kBasebandTaps; ++i) {
                mix(0);
            }
            const auto tail = static_cast<std::size_t>(std::ceil(2 * kLongestDot * mixedRate));
            for (std::size_t i = 0; i < tail; ++i) {
                takeMixed({});
            }
            if (warmingUp) {
                endWarmUp(true);
            }
            decided.clear();
            reader.finish(decided);
            // The silence after the last tone ends nothing: no word break.
            if (!decided.empty() && !decided.back().keyed) {
                decided.pop_back();
            }
            write(decided);
        }
        writer.finish();
    }

    int sampleRate;
    std::u16string text;
    FirstFilter firstFilter;
    double searchRate;
    double mixedRate;
    DelayLine<float> recent;  // for the tone search, and the mixer's delay
    std::size_t sinceLook = 0;
    ToneSearch search;
    std::optional<double> tone;
    Mixer mixer;
    bool warmingUp = true;
    bool speedKnown = false;
    std::vector<Complex> kept;
    std::size_t nextWarmUpCheck = 0;
    std::optional<double> lastWarmUpDot;
    DelayLine<Complex> lately;  // for checkSpeed, which runs each time it fills
    std::size_t sinceCheck = 0;
    decoding::KeyingReader reader;
    std::vector<decoding::Segment> decided;  // by the reader, with each sample
    MorseWriter writer;
};

MorseDecoder::MorseDecoder(int sampleRate) {
    if (sampleRate < kMinDecoderSampleRate || sampleRate > kMaxDecoderSampleRate) {
        throw std::invalid_argument("MorseDecoder: sample rate " + std::to_string(sampleRate) + " Hz is out of range");
    }
    state_ = std::make_unique<State>(sampleRate);
}

MorseDecoder::~MorseDecoder() = default;
MorseDecoder::MorseDecoder(MorseDecoder&&) noexcept = default;
MorseDecoder& MorseDecoder::operator=(MorseDecoder&&) noexcept = default;

void MorseDecoder::feed(std::span<const float> samples) {
    for (const float sample : samples) {
        state_->take(sample);
    }
}

void MorseDecoder::finish() {
    state_->finish();
    std::u16string text = std::move(state_->text);
    const int rate = state_->sampleRate;
    state_ = std::make_unique<State>(rate);
    state_->text = std::move(text);
}

std::u16string MorseDecoder::takeText() { return std::exchange(state_->text, {}); }

std::optional<double> MorseDecoder::wpm() const {
    if (!state_->speedKnown) {
        return std::nullopt;
    }
    return 1.2 / state_->writer.timing().dot();
}

std::optional<double> MorseDecoder::toneHz() const { return state_->tone; }

}  // namespace keytalk
