// Finding the tone: an FFT of each half second of the first filter's
// output, averaged over a few seconds, finds the strongest lasting peak
// between 300 and 1200 Hz, or within kListenBandHz of a tone chosen to
// listen at; then keeps to that station until it has been silent a while.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "decoder/delay_line.h"

namespace keytalk::decoding {

// 2048 samples are half a second at the search rate, with 2 Hz between
// bins; the windows follow each other without overlap.
inline constexpr std::size_t kSearchWindow = 2048;
// A tone is heard once this many windows are averaged.
inline constexpr int kWindowsToDetect = 4;
// Windows running a station must stand clear (see clear) to be mixed at
// before the average settles.
inline constexpr int kClearWindowsToMix = 2;
// How far from a chosen tone a station is still followed.
inline constexpr double kListenBandHz = 50;

// In-place radix-2 FFT of `re` + i `im`, both of the twiddles' size times
// two; the twiddles hold exp(-2 pi i k / n) for k < n / 2.
void transform(std::vector<double>& re, std::vector<double>& im, const std::vector<double>& twiddleRe,
               const std::vector<double>& twiddleIm);

class ToneSearch {
public:
    // `listenAt`: look only near this tone.
    explicit ToneSearch(double rate, std::optional<double> listenAt = std::nullopt);

    // Looks at the newest kSearchWindow samples of `recent` and returns the
    // tone followed. At the end of the input there may be no more windows
    // to wait for: `last` takes a peak that stands out in this one alone.
    std::optional<double> look(const DelayLine<float>& recent, bool last = false);

    // The tone followed as it was `windowsAgo` windows back, allowing for
    // its drift; only once a tone is followed.
    [[nodiscard]] double toneAt(double windowsAgo) const;

    // Whether the station followed stood out in the last window.
    [[nodiscard]] bool hearing() const noexcept { return tone_.has_value() && silentWindows_ == 0; }
    // Whether the station followed stands well clear of the noise and of
    // any other, and its tone is steady: known closely enough to mix at
    // before the average has settled.
    [[nodiscard]] bool clear() const noexcept { return hearing() && clearWindows_ >= kClearWindowsToMix; }
    // While clear, how far its peak has stood above the noise in those
    // windows, at the least; else 0.
    [[nodiscard]] double clarity() const noexcept { return clear() ? clarity_ : 0; }
    // Whether the station followed stood out in the last window, and
    // nothing else anywhere in the band came near it: no other station
    // whose marks could leak into the followed one's gaps.
    [[nodiscard]] bool alone() const noexcept { return hearing() && alone_; }

private:
    static double median(std::vector<double>& values);
    // Adds the latest window to the averaged spectrum.
    void addWindow(const DelayLine<float>& recent);
    // The noise near each bin, into blockNoise_: the median of the medians
    // of kNoiseBlocks blocks of kBlockBins bins around it. A tone fills too
    // few bins to move it, and a sloping noise floor (the first filter's,
    // or the noise's own) has no peak of its own against it.
    void estimateNoise();
    // A bin's power against the noise near it (after estimateNoise).
    [[nodiscard]] double overNoise(std::size_t bin) const;
    [[nodiscard]] std::pair<std::size_t, double> strongestPeak();
    [[nodiscard]] bool keepsFollowing(std::size_t peak, bool lasted);
    [[nodiscard]] bool isTone(std::size_t peak) const;
    // The peak of the station followed, if it still stands out.
    [[nodiscard]] std::optional<std::size_t> followedPeak() const;
    [[nodiscard]] double between(std::size_t peak) const;
    [[nodiscard]] double otherRatio(std::size_t followed) const;
    // The highest of the bins first..last more than `reachHz` from the
    // followed peak, against the noise.
    [[nodiscard]] double otherRatio(std::size_t followed, std::size_t first, std::size_t last, double reachHz) const;
    void judgeAlone(std::optional<std::size_t> followed);
    // The peak's height over the noise if it stands clear, `least` over it
    // at the least, else 0.
    [[nodiscard]] double clearRatio(std::size_t peak, double least) const;
    // Counts a window in which the station followed stood clear by
    // `ratio`, or, at 0, did not.
    void standClear(double ratio);

    double rate_;
    std::vector<double> window_;
    std::vector<double> twiddleRe_;
    std::vector<double> twiddleIm_;
    std::vector<double> re_;  // the window being transformed
    std::vector<double> im_;
    std::vector<double> spectrum_;
    std::size_t low_ = 0;
    std::size_t high_ = 0;
    std::size_t pickLow_ = 0;  // where the peak may be, within low_..high_
    std::size_t pickHigh_ = 0;
    bool chosen_ = false;
    int windowsSeen_ = 0;
    double drift_ = 0;       // Hz a window
    int silentWindows_ = 0;  // since the station followed last stood out
    int clearWindows_ = 0;   // running, in which the station followed stood clear
    double clarity_ = 0;     // the least it stood clear by in them
    bool alone_ = false;
    int takeOver_ = 0;  // windows another station stood out more, while settling
    std::optional<std::size_t> lastPeak_;
    std::optional<double> tone_;
    std::vector<double> blockMedians_;
    std::vector<double> near_;
    std::vector<double> blockNoise_;
};

}  // namespace keytalk::decoding
