#include "decoder/tone_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

namespace keytalk::decoding {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

constexpr double kLowestTone = 300;
constexpr double kHighestTone = 1200;
// The average of the windows' spectra weighs the newest by this.
constexpr double kSpectrumSmoothing = 0.3;
// A tone is there when its peak stands this far above the noise around it;
// noise alone stays under 3 once kWindowsToDetect windows are averaged.
constexpr double kDetectionRatio = 5;
constexpr std::size_t kBlockBins = 16;  // 31 Hz
constexpr std::size_t kNoiseBlocks = 5;
// The station followed is the peak within kFollowHz of its tone, which
// moves with it as it drifts. Another station is taken only once that one
// has not stood out for kSilentWindows windows (4 s, and the average's own
// 2 to 8 s to fade), so that no word mixes two stations.
constexpr double kFollowHz = 10;
constexpr int kSilentWindows = 8;
// Except in the first kSettleWindows (8 s), while two stations heard from
// the start may not yet stand apart: one that stays the strongest for
// kTakeOverWindows is taken then.
constexpr int kSettleWindows = 16;
constexpr int kTakeOverWindows = 3;
// A transmitter drifts slowly; a larger step from one window to the next
// is noise in the spectrum, and taken only this far.
constexpr double kStepHz = 1;
// The drift, in Hz a window, is the average step over some 20 windows. The
// average spectrum places a drifting tone where it was kEstimateAge windows
// ago.
constexpr double kDriftSmoothing = 0.05;
constexpr double kEstimateAge = (1 - kSpectrumSmoothing) / kSpectrumSmoothing + 0.5;
// With a chosen tone the peak found may be only the keying sidebands of a
// station further off. A tone's own peak is narrow: it stands this far
// above the spectrum kSidebandNearHz..kSidebandFarHz either side of it.
constexpr double kToneOverSidebands = 4;
constexpr double kSidebandNearHz = 10;
constexpr double kSidebandFarHz = 24;

// A station stands clear once its peak has stood kClearRatio (20 dB) above
// the noise and kClearOverOthers above any other peak, its tone within
// kSteadyHz of the window before (when that one stood clear too: a weaker
// window's tone is known less closely), kClearWindowsToMix windows running.
// Noise alone never comes near that, and a weak or crowded station, whose
// tone is not yet known to a fraction of a hertz, falls short of it.
constexpr double kClearRatio = 100;
constexpr double kClearOverOthers = 8;
// How much of its keying falls in the seconds averaged swings a station's
// peak by some dB: once clear, it stays clear down to kStayClearRatio
// (17 dB), so that the warm-up may still take its speed soon.
constexpr double kStayClearRatio = 50;
constexpr double kSteadyHz = 0.15;
// A station is alone while its peak stands this far (15 dB) above every
// other in the whole band, a chosen tone's or not, even one the narrow
// filter takes out. How far a station 6 dB weaker stands under it swings
// by some dB with how much of each is keyed in the seconds averaged; the
// highest of the noise's bins stays far under it down to 0 dB.
constexpr double kAloneOverOthers = 30;
// ... beyond the station's own keying sidebands, which a 15 dB margin
// would not clear within some 20 Hz.
constexpr double kAloneReachHz = 50;

}  // namespace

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

ToneSearch::ToneSearch(double rate, std::optional<double> listenAt)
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
    const double lowest = listenAt ? std::min(kLowestTone, *listenAt - kListenBandHz) : kLowestTone;
    const double highest = listenAt ? std::max(kHighestTone, *listenAt + kListenBandHz) : kHighestTone;
    low_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(lowest / binHz)));
    high_ = std::min(kSearchWindow / 2 - 2, static_cast<std::size_t>(std::floor(highest / binHz)));
    pickLow_ = low_;
    pickHigh_ = high_;
    if (listenAt) {
        chosen_ = true;
        pickLow_ = std::max(low_, static_cast<std::size_t>(std::ceil((*listenAt - kListenBandHz) / binHz)));
        pickHigh_ = std::min(high_, static_cast<std::size_t>(std::floor((*listenAt + kListenBandHz) / binHz)));
    }
}

void ToneSearch::estimateNoise() {
    blockMedians_.clear();
    for (std::size_t start = low_; start <= high_; start += kBlockBins) {
        near_.assign(spectrum_.begin() + static_cast<std::ptrdiff_t>(start),
                     spectrum_.begin() + static_cast<std::ptrdiff_t>(std::min(start + kBlockBins, high_ + 1)));
        blockMedians_.push_back(median(near_));
    }
    blockNoise_.clear();
    for (std::size_t block = 0; block < blockMedians_.size(); ++block) {
        const std::size_t first = block > kNoiseBlocks / 2 ? block - kNoiseBlocks / 2 : 0;
        const std::size_t last = std::min(blockMedians_.size(), first + kNoiseBlocks);
        near_.assign(blockMedians_.begin() + static_cast<std::ptrdiff_t>(first),
                     blockMedians_.begin() + static_cast<std::ptrdiff_t>(last));
        blockNoise_.push_back(median(near_) + 1e-30);
    }
}

std::optional<double> ToneSearch::look(const DelayLine<float>& recent, bool last) {
    addWindow(recent);
    const auto [peak, peakRatio] = strongestPeak();
    // A tone lasts: the same peak must stand out in two windows running.
    const bool standsOut = peakRatio > kDetectionRatio && (!chosen_ || isTone(peak));
    const bool lasted = standsOut && lastPeak_ && (peak > *lastPeak_ ? peak - *lastPeak_ : *lastPeak_ - peak) <= 2;
    lastPeak_ = standsOut ? std::optional<std::size_t>(peak) : std::nullopt;

    if (!tone_ || !keepsFollowing(peak, lasted)) {
        // A station that stands clear is taken without waiting for the
        // average to settle.
        const double clear = clearRatio(peak, kClearRatio);
        if (last ? standsOut : lasted && (windowsSeen_ >= kWindowsToDetect || clear > 0)) {
            tone_ = between(peak);
            silentWindows_ = 0;
            drift_ = 0;
            clearWindows_ = 0;
            standClear(clear);
        }
    }
    judgeAlone(tone_ && silentWindows_ == 0 ? followedPeak() : std::nullopt);
    return tone_;
}

void ToneSearch::addWindow(const DelayLine<float>& recent) {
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
}

// The strongest bin against the noise around it, and that ratio.
std::pair<std::size_t, double> ToneSearch::strongestPeak() {
    estimateNoise();
    std::size_t peak = pickLow_;
    double peakRatio = 0;
    for (std::size_t k = pickLow_; k <= pickHigh_; ++k) {
        const double ratio = overNoise(k);
        if (ratio > peakRatio) {
            peakRatio = ratio;
            peak = k;
        }
    }
    return {peak, peakRatio};
}

// Follows the station held, through its drift; false once it has been
// silent long enough, or another has taken over, for a new search.
bool ToneSearch::keepsFollowing(std::size_t peak, bool lasted) {
    if (const std::optional<std::size_t> followed = followedPeak()) {
        silentWindows_ = 0;
        const double found = between(*followed);
        const double moved = std::clamp(found, *tone_ - kStepHz, *tone_ + kStepHz);
        // A step from a window that did not stand clear is mostly that
        // window's error, not the station's.
        const bool steady = clearWindows_ == 0 || std::abs(found - *tone_) <= kSteadyHz;
        standClear(steady ? clearRatio(*followed, clear() ? kStayClearRatio : kClearRatio) : 0);
        drift_ += kDriftSmoothing * ((moved - *tone_) - drift_);
        tone_ = moved;
    } else {
        ++silentWindows_;
        clearWindows_ = 0;
    }
    // In the first seconds two stations may both be heard before
    // either stands out: one that stays the stronger is taken.
    const bool settling = windowsSeen_ < kSettleWindows;
    const bool other = lasted && std::abs(between(peak) - *tone_) > kFollowHz;
    takeOver_ = settling && other ? takeOver_ + 1 : 0;
    if (silentWindows_ < kSilentWindows && takeOver_ < kTakeOverWindows) {
        return true;
    }
    takeOver_ = 0;
    clearWindows_ = 0;
    return false;
}

double ToneSearch::overNoise(std::size_t bin) const { return spectrum_[bin] / blockNoise_[(bin - low_) / kBlockBins]; }

double ToneSearch::clearRatio(std::size_t peak, double least) const {
    const double ratio = overNoise(peak);
    return ratio > least && ratio > kClearOverOthers * otherRatio(peak) ? ratio : 0;
}

void ToneSearch::judgeAlone(std::optional<std::size_t> followed) {
    alone_ = followed && overNoise(*followed) > kAloneOverOthers * otherRatio(*followed, low_, high_, kAloneReachHz);
}

void ToneSearch::standClear(double ratio) {
    if (ratio > 0) {
        clarity_ = clearWindows_ > 0 ? std::min(clarity_, ratio) : ratio;
        ++clearWindows_;
    } else {
        clearWindows_ = 0;
    }
}

// The strongest peak against the noise further than kFollowHz from `followed`.
double ToneSearch::otherRatio(std::size_t followed) const {
    return otherRatio(followed, pickLow_, pickHigh_, kFollowHz);
}

double ToneSearch::otherRatio(std::size_t followed, std::size_t first, std::size_t last, double reachHz) const {
    const double binHz = rate_ / kSearchWindow;
    const auto reach = static_cast<std::size_t>(std::lround(reachHz / binHz));
    double best = 0;
    for (std::size_t k = first; k <= last; ++k) {
        if (k + reach < followed || k > followed + reach) {
            best = std::max(best, overNoise(k));
        }
    }
    return best;
}

double ToneSearch::toneAt(double windowsAgo) const { return *tone_ + drift_ * (kEstimateAge - windowsAgo); }

std::optional<std::size_t> ToneSearch::followedPeak() const {
    const double binHz = rate_ / kSearchWindow;
    const auto centre = static_cast<std::size_t>(std::lround(*tone_ / binHz));
    const auto reach = static_cast<std::size_t>(std::lround(kFollowHz / binHz));
    const std::size_t first = std::max(pickLow_, centre > reach ? centre - reach : 0);
    const std::size_t last = std::min(pickHigh_, centre + reach);
    std::optional<std::size_t> peak;
    double peakRatio = kDetectionRatio;
    for (std::size_t k = first; k <= last; ++k) {
        const double ratio = overNoise(k);
        if (ratio > peakRatio) {
            peakRatio = ratio;
            peak = k;
        }
    }
    if (peak && chosen_ && !isTone(*peak)) {
        return std::nullopt;
    }
    return peak;
}

// The peak between bins, from a parabola through the logs of three.
double ToneSearch::between(std::size_t peak) const {
    const double left = std::log(spectrum_[peak - 1] + 1e-30);
    const double centre = std::log(spectrum_[peak] + 1e-30);
    const double right = std::log(spectrum_[peak + 1] + 1e-30);
    const double curvature = left - 2 * centre + right;
    const double offset = curvature < 0 ? std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5) : 0.0;
    return (static_cast<double>(peak) + offset) * rate_ / kSearchWindow;
}

bool ToneSearch::isTone(std::size_t peak) const {
    const double binHz = rate_ / kSearchWindow;
    const auto nearBins = static_cast<std::size_t>(std::lround(kSidebandNearHz / binHz));
    const auto farBins = static_cast<std::size_t>(std::lround(kSidebandFarHz / binHz));
    double sidebands = 0;
    for (std::size_t d = nearBins; d <= farBins; ++d) {
        if (peak >= d) {
            sidebands = std::max(sidebands, spectrum_[peak - d]);
        }
        if (peak + d < spectrum_.size()) {
            sidebands = std::max(sidebands, spectrum_[peak + d]);
        }
    }
    return spectrum_[peak] > kToneOverSidebands * sidebands;
}

double ToneSearch::median(std::vector<double>& values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace keytalk::decoding
