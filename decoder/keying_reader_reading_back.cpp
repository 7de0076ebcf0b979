// The reader's readings read back, step by step, from where they end: the
// best one's segments, and how many of them every reading still in the
// running agrees on, which need not wait out the longest gap.
#include "decoder/keying_reader.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace keytalk::decoding {

namespace {

// A reading this far (log e) behind the best is out of the running: what
// is still to come can change the two by no more than the priors of a
// mark or gap and a group's worth apart.
constexpr double kInTheRunning = 25;
// More readings in the running than this, as in noise: no early decision.
constexpr int kMostCompared = 24;

}  // namespace

// The best of the readings that end now: a gap between groups, a mark, or
// a gap within a group, the first of them on a tie.
KeyingReader::Newest KeyingReader::bestNow() const {
    const Step& last = at(now_);
    Newest best{Ends::groupGap, kRootGroup, last.gapEnds};
    if (last.markCount > 0 && last.marks[0].score > best.score) {
        best = {Ends::mark, last.marks[0].group, last.marks[0].score};
    }
    if (last.innerCount > 0 && last.inner[0].score > best.score) {
        best = {Ends::innerGap, last.inner[0].group, last.inner[0].score};
    }
    return best;
}

// The best reading, from now back to what is decided, into path_, oldest
// first. Its spans alternate, mark and gap, each beginning where the one
// before it ended, the newest ending now; each ends after decidedUpTo_, so
// only the oldest can begin at or before it. Returns whether the path
// reaches back that far: it stops short only where it is older than the
// ring of steps holds.
bool KeyingReader::readBack() {
    std::vector<Span>& path = path_;
    const Newest best = bestNow();
    traceBack(best.ends, best.group, now_, path);
    std::reverse(path.begin(), path.end());

    assert(path.empty() || path.back().end == now_);
    for (std::size_t i = 0; i < path.size(); ++i) {
        assert(path[i].start < path[i].end && path[i].end > decidedUpTo_);
        assert(i == 0 || (path[i].start == path[i - 1].end && path[i].keyed != path[i - 1].keyed));
    }
    return (path.empty() ? now_ : path.front().start) <= decidedUpTo_;
}

// The reading that ends at `end` as `ends` says, its last group `group`,
// back to what is decided, into `path`, newest first.
void KeyingReader::traceBack(Ends ends, int group, std::int64_t end, std::vector<Span>& path) const {
    path.clear();
    const std::int64_t oldest = oldestKept();
    while (end > decidedUpTo_ && end >= oldest) {
        const Step& step = at(end);
        if (ends == Ends::groupGap) {
            const std::int64_t start = step.gapStart;
            path.push_back({false, start, end});
            if (start < oldest) {
                break;
            }
            ends = Ends::mark;
            group = at(start).groupEndsWith;
            end = start;
            continue;
        }
        const bool mark = ends == Ends::mark;
        const auto& readings = mark ? step.marks : step.inner;
        const int count = mark ? step.markCount : step.innerCount;
        const auto* const found = std::find_if(readings.begin(), readings.begin() + count,
                                               [group](const Reading& reading) { return reading.group == group; });
        // A reading is extended only once its step has kept it, and a step
        // keeps one reading per group and never changes after: the reading
        // this one extended is there.
        assert(found != readings.begin() + count);
        if (found == readings.begin() + count) {
            break;
        }
        path.push_back({mark, found->start, end});
        if (mark) {
            ends = found->before == kAfterGroupGap ? Ends::groupGap : Ends::innerGap;
            group = found->before;
        } else {
            ends = Ends::mark;
        }
        end = found->start;
    }
}

// The end of the newest segment of the best reading (path_, as read back)
// that ends by `by` and on which every reading in the running agrees, or
// kNothingAgreed. The readings in the running are those whose next
// segment is still open: marks ended within the longest gap, each with the
// gap since; gaps ended within the longest mark, each with the mark since;
// and the gap longer than any priced.
std::int64_t KeyingReader::agreedUpTo(std::int64_t by) {
    Agreement agreement;
    while (agreement.agreed < path_.size() && path_[agreement.agreed].end <= by) {
        ++agreement.agreed;
    }
    if (agreement.agreed == 0) {
        return kNothingAgreed;
    }
    agreement.floor = bestNow().score - kInTheRunning;

    const auto longestGap = static_cast<std::int64_t>(gapPrior_.size()) - 1;
    const std::int64_t oldest = std::max(oldestKept(), decidedUpTo_ + 1);
    for (std::int64_t time = now_; time >= std::max(oldest, now_ - longestGap); --time) {
        if (!agreesAt(time, agreement)) {
            return kNothingAgreed;
        }
    }
    const Step& last = at(now_);
    if (last.longGap >= agreement.floor) {
        if (last.longGapStart < oldest) {
            return kNothingAgreed;  // silence since before what is decided
        }
        if (!agrees(Ends::mark, at(last.longGapStart).groupEndsWith, last.longGapStart, agreement)) {
            return kNothingAgreed;
        }
    }
    return path_[agreement.agreed - 1].end;
}

// Compares every reading in the running that ends at `time`; false once
// one shares nothing with the best, or too many are compared.
bool KeyingReader::agreesAt(std::int64_t time, Agreement& agreement) {
    const Step& step = at(time);
    const double floor = agreement.floor;
    if (now_ - time < groupGapFrom_) {
        for (int i = 0; i < step.markCount; ++i) {
            const Reading& mark = step.marks[static_cast<std::size_t>(i)];
            if (mark.score >= floor && !agrees(Ends::mark, mark.group, time, agreement)) {
                return false;
            }
        }
    } else if (step.markCount > 0 && step.groupEnds >= floor &&
               !agrees(Ends::mark, step.groupEndsWith, time, agreement)) {
        return false;
    }
    const auto longestMark = static_cast<std::int64_t>(markPrior_.size()) - 1;
    if (now_ - time >= longestMark) {
        return true;
    }
    // Followed by a mark up to now: with what the sound since says.
    const double since = time < now_ ? markScore(time, now_) : 0.0;
    for (int i = 0; i < step.innerCount; ++i) {
        const Reading& inner = step.inner[static_cast<std::size_t>(i)];
        if (inner.score + since >= floor && !agrees(Ends::innerGap, inner.group, time, agreement)) {
            return false;
        }
    }
    return step.gapEnds + since < floor || agrees(Ends::groupGap, kRootGroup, time, agreement);
}

// Lowers agreement.agreed to the segments that the reading ending at `end`,
// as `ends` says, shares with the best; false when it shares none, or
// when too many have been compared.
bool KeyingReader::agrees(Ends ends, int group, std::int64_t end, Agreement& agreement) {
    if (++agreement.compared > kMostCompared) {
        return false;
    }
    traceBack(ends, group, end, otherPath_);
    std::reverse(otherPath_.begin(), otherPath_.end());
    std::size_t same = 0;
    while (same < agreement.agreed && same < otherPath_.size() && otherPath_[same].keyed == path_[same].keyed &&
           otherPath_[same].end == path_[same].end &&
           std::max(otherPath_[same].start, decidedUpTo_) == std::max(path_[same].start, decidedUpTo_)) {
        ++same;
    }
    agreement.agreed = same;
    return same > 0;
}

}  // namespace keytalk::decoding
