// The reader's early decisions: a segment every reading still in the
// running agrees on need not wait out the longest gap.
#include <algorithm>
#include <cstddef>

#include "decoder/keying_reader.h"

namespace keytalk::decoding {

namespace {

// A reading this far (log e) behind the best is out of the running: what
// is still to come can change the two by no more than the priors of a
// mark or gap and a group's worth apart.
constexpr double kInTheRunning = 25;
// More readings in the running than this, as in noise: no early decision.
constexpr int kMostCompared = 24;

}  // namespace

// The end of the newest segment of the best reading (path_, as read back)
// that ends by `by` and on which every reading in the running agrees, or
// kNothingAgreed. The readings in the running are those whose next
// segment is still open: marks ended within the longest gap, each with the
// gap since; gaps ended within the longest mark, each with the mark since;
// and the gap longer than any priced.
std::int64_t KeyingReader::agreedUpTo(std::int64_t by) {
    std::size_t agreed = 0;  // how many of path_'s segments all share so far
    while (agreed < path_.size() && path_[agreed].end <= by) {
        ++agreed;
    }
    if (agreed == 0) {
        return kNothingAgreed;
    }
    const Step& last = at(now_);
    double best = last.gapEnds;
    if (last.markCount > 0) {
        best = std::max(best, last.marks[0].score);
    }
    if (last.innerCount > 0) {
        best = std::max(best, last.inner[0].score);
    }
    const double floor = best - kInTheRunning;
    int compared = 0;
    // Compares the reading that ends at `end` as `ends` says, and lowers
    // `agreed` to the segments it shares; false when too many are compared.
    const auto compare = [&](Ends ends, int group, std::int64_t end) {
        if (++compared > kMostCompared) {
            return false;
        }
        traceBack(ends, group, end, otherPath_);
        std::reverse(otherPath_.begin(), otherPath_.end());
        std::size_t same = 0;
        while (same < agreed && same < otherPath_.size() && otherPath_[same].keyed == path_[same].keyed &&
               otherPath_[same].end == path_[same].end &&
               std::max(otherPath_[same].start, decidedUpTo_) == std::max(path_[same].start, decidedUpTo_)) {
            ++same;
        }
        agreed = same;
        return agreed > 0;
    };

    const auto longestGap = static_cast<std::int64_t>(gapPrior_.size()) - 1;
    const auto longestMark = static_cast<std::int64_t>(markPrior_.size()) - 1;
    const std::int64_t oldest = std::max(oldestKept(), decidedUpTo_ + 1);
    for (std::int64_t time = now_; time >= std::max(oldest, now_ - longestGap); --time) {
        const Step& step = at(time);
        if (now_ - time < groupGapFrom_) {
            for (int i = 0; i < step.markCount; ++i) {
                const Reading& mark = step.marks[static_cast<std::size_t>(i)];
                if (mark.score >= floor && !compare(Ends::mark, mark.group, time)) {
                    return kNothingAgreed;
                }
            }
        } else if (step.markCount > 0 && step.groupEnds >= floor && !compare(Ends::mark, step.groupEndsWith, time)) {
            return kNothingAgreed;
        }
        if (now_ - time >= longestMark) {
            continue;
        }
        // Followed by a mark up to now: with what the sound since says.
        const double since = time < now_ ? markScore(time, now_) : 0.0;
        for (int i = 0; i < step.innerCount; ++i) {
            const Reading& inner = step.inner[static_cast<std::size_t>(i)];
            if (inner.score + since >= floor && !compare(Ends::innerGap, inner.group, time)) {
                return kNothingAgreed;
            }
        }
        if (step.gapEnds + since >= floor && !compare(Ends::groupGap, kRootGroup, time)) {
            return kNothingAgreed;
        }
    }
    if (last.longGap >= floor) {
        if (last.longGapStart < oldest) {
            return kNothingAgreed;  // silence since before what is decided
        }
        if (!compare(Ends::mark, at(last.longGapStart).groupEndsWith, last.longGapStart)) {
            return kNothingAgreed;
        }
    }
    return path_[agreed - 1].end;
}

}  // namespace keytalk::decoding
