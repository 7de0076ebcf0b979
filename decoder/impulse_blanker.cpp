#include "decoder/impulse_blanker.h"

#include <algorithm>
#include <cmath>

namespace keytalk::decoding {

namespace {

constexpr double kBlockSeconds = 0.001;
// A block is a crash when its peak stands kCrashRatio above every block
// kNearBlocks to kFarBlocks away on both sides. A mark shorter than twice
// kNearBlocks could be taken for one; the shortest dot, at 60 WPM, is 20 ms.
constexpr std::size_t kNearBlocks = 6;
constexpr std::size_t kFarBlocks = 9;
constexpr float kCrashRatio = 3;
// A crash dies away over ten milliseconds or so: its tail goes with it.
constexpr std::size_t kTailBlocks = 10;

}  // namespace

ImpulseBlanker::ImpulseBlanker(double rate)
    : block_(std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(rate * kBlockSeconds)))),
      // Each block is judged once the blocks after it are in: kFarBlocks
      // more, with the block itself.
      samples_((kFarBlocks + 1) * block_),
      peaks_(2 * kFarBlocks + 1) {}

void ImpulseBlanker::endBlock() {
    peaks_.push(peak_);
    peak_ = 0;
    inBlock_ = 0;
    // The block judged is kFarBlocks old, the oldest samples_ holds.
    const float judged = peaks_.at(kFarBlocks);
    float before = 0;
    float after = 0;
    for (std::size_t distance = kNearBlocks; distance <= kFarBlocks; ++distance) {
        before = std::max(before, peaks_.at(kFarBlocks + distance));
        after = std::max(after, peaks_.at(kFarBlocks - distance));
    }
    if (judged > kCrashRatio * std::max(before, after) && judged > 0) {
        // Its tail is in the blocks after it: the level before it is the
        // sound's own.
        if (clipping_ == 0) {
            clipLevel_ = before;
        }
        clipping_ = (1 + kTailBlocks) * block_;
    }
}

}  // namespace keytalk::decoding
