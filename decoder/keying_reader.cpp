// The reader's search: the phase of each step, the readings that end there,
// and the decisions read back from the best of them.
#include "decoder/keying_reader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "decoder/morse_timing.h"
#include "morse/morse_table.h"

namespace keytalk::decoding {

namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();

// How often each kind of mark and gap comes, roughly, in plain text.
constexpr double kDotShare = 0.5;
constexpr double kElementGapShare = 0.55;
constexpr double kCharacterGapShare = 0.35;
constexpr double kWordGapShare = 0.1;
// A share of lengths that fit nothing, spread evenly: a mark or gap far off
// its kind is unlikely, never impossible, unless it is shorter than a
// third of a dot. Without that floor a mark would break wherever the
// tone's phase has drifted, since two halves heard apart match a drifting
// tone better than one whole.
constexpr double kStrayShare = 0.01;
constexpr double kShortest = 0.3;  // in dots
// A group the table lacks is this much less likely (log e) than one it has:
// rare enough that noise does not make them up, never so rare that clearly
// keyed ones are lost.
constexpr double kStrayGroupWorth = -4.6;  // about ln 0.01
// A mark heard out of step with a tone that keeps its phase is this much
// less likely than one in step.
constexpr double kOutOfStepWorth = -3;  // about ln 0.05

// The longest mark priced is five dots; the longest gap twelve dots, or
// half again a word gap. Longer gaps are all alike: silence.
constexpr double kLongestMark = 5;
constexpr double kLongestGap = 12;
constexpr double kLongestGapOverWordGap = 1.5;
constexpr double kLongestGapSeconds = 4;
constexpr double kLongestMarkSeconds = kLongestMark * kLongestDotSeconds;
// A segment is decided once it ended this long ago: the longest gap and a
// dash or so more, by when readings that differ about it have died out.
constexpr double kLagBeyondLongestGap = 4;  // in dots
constexpr double kLongestLagSeconds = kLongestGapSeconds + kLagBeyondLongestGap * kLongestDotSeconds;
// ... or as soon as this long ago, when every reading still in the running
// agrees on it (see agreedUpTo). Half the longest gap: sooner, a step in
// level or a change of speed is decided before the reader has followed it.
constexpr double kAgreedLag = 6;  // in dots

// The phase of the moment is that of the marks in the second around it:
// long enough to hold a few marks at most speeds, short enough that a tone
// a little off the mixer's frequency turns little meanwhile. Centred on
// the moment, such a drift even cancels out.
constexpr double kPhaseWindowSeconds = 1;

// log I0(z), the modified Bessel function of order zero: how much likelier
// a sum of samples is with a tone of unknown phase in it than without. Its
// series for small z, and its asymptotic form beyond, within 0.01 where
// they meet.
double logBesselI0(double z) {
    if (z < 3.75) {
        const double q = z * z / 4;
        return std::log(1 + q * (1 + q / 4 * (1 + q / 9 * (1 + q / 16 * (1 + q / 25 * (1 + q / 36))))));
    }
    return z - 0.5 * std::log(2 * std::numbers::pi * z) + 1 / (8 * z);
}

// The density of a length `d` whose logarithm spreads normally by `spread`
// about that of `nominal`.
double lengthDensity(double d, double nominal, double spread) {
    const double x = std::log(d / nominal) / spread;
    return std::exp(-0.5 * x * x) / (spread * std::sqrt(2 * std::numbers::pi) * d);
}

bool changed(double now, double before, double by) { return !(logApart(now, before) < by); }

}  // namespace

KeyingReader::GroupTree::GroupTree() {
    nodes_.push_back({});  // the root: no element yet
    for (const MorseRow& row : kMorseTable) {
        if (row.group == kWordCode) {
            continue;
        }
        int node = kRootGroup;
        for (const char16_t symbol : row.group) {
            const auto element = static_cast<std::size_t>(symbol == u'-' ? Element::dash : Element::dot);
            if (nodes_[static_cast<std::size_t>(node)].next[element] == kNoChild) {
                nodes_[static_cast<std::size_t>(node)].next[element] = static_cast<int>(nodes_.size());
                nodes_.push_back({});
            }
            node = nodes_[static_cast<std::size_t>(node)].next[element];
        }
        nodes_[static_cast<std::size_t>(node)].inTable = true;
    }
    // Every group the table lacks ends up in one more node, which stays.
    const auto stray = static_cast<int>(nodes_.size());
    nodes_.push_back({{stray, stray}, false});
    for (Node& node : nodes_) {
        for (int& next : node.next) {
            next = next == kNoChild ? stray : next;
        }
    }
}

double KeyingReader::GroupTree::worth(int group) const {
    return nodes_[static_cast<std::size_t>(group)].inTable ? 0.0 : kStrayGroupWorth;
}

const KeyingReader::GroupTree& KeyingReader::groups() {
    static const GroupTree tree;
    return tree;
}

// Keeps the best reading offered for each group; `slots_` says where in
// `offered_` a group's reading is.
void KeyingReader::offer(const Reading& reading) {
    int& slot = slots_[static_cast<std::size_t>(reading.group)];
    if (slot == kNotOffered) {
        slot = static_cast<int>(offered_.size());
        offered_.push_back(reading);
    } else if (reading.score > offered_[static_cast<std::size_t>(slot)].score) {
        offered_[static_cast<std::size_t>(slot)] = reading;
    }
}

// Readings further behind the best offered than a stray group's worth
// would be dropped anyway (see keepBest): not even offered.
void KeyingReader::consider(const Reading& reading, double& best) {
    if (reading.score >= best + kStrayGroupWorth) {
        offer(reading);
        best = std::max(best, reading.score);
    }
}

int KeyingReader::keepBest(std::array<Reading, kReadings>& kept) {
    for (const Reading& reading : offered_) {
        slots_[static_cast<std::size_t>(reading.group)] = kNotOffered;
    }
    std::size_t count = std::min<std::size_t>(offered_.size(), kReadings);
    std::partial_sort(offered_.begin(), offered_.begin() + static_cast<std::ptrdiff_t>(count), offered_.end(),
                      [](const Reading& a, const Reading& b) { return a.score > b.score; });
    // Two readings that end alike at the same step hear the same sound
    // from here on; only their groups differ, which at the group's end
    // can make up no more than a stray group's worth. A reading further
    // behind the best than that can never overtake it.
    while (count > 1 && offered_[count - 1].score < offered_[0].score + kStrayGroupWorth) {
        --count;
    }
    std::copy_n(offered_.begin(), count, kept.begin());
    offered_.clear();
    return static_cast<int>(count);
}

KeyingReader::KeyingReader(double rate)
    : rate_(rate / kSamplesPerStep),
      longestHalfDot_(static_cast<std::int64_t>(std::ceil(kLongestDotSeconds * rate_ / 2))),
      phaseWindow_(2 * static_cast<std::size_t>(std::lround(kPhaseWindowSeconds * rate_ / 2)) + 1),
      recentSteps_(phaseWindow_.size() + 2 * static_cast<std::size_t>(longestHalfDot_) + 2),
      steps_(std::bit_ceil(static_cast<std::size_t>(
          std::ceil((kLongestGapSeconds + kLongestMarkSeconds + kLongestLagSeconds) * rate_) + 2))),
      mask_(static_cast<std::int64_t>(steps_.size()) - 1),
      slots_(groups().size(), kNotOffered) {
    // Silence before the sound: a gap between groups since the start.
    Step& first = at(0);
    first.groupEnds = kNever;
    first.gapEnds = 0;
    first.longGap = 0;
    first.gapStart = kBeforeTheSound;
    first.longGapStart = kBeforeTheSound;
}

void KeyingReader::setTiming(const KeyingTiming& timing) {
    if (!(timing.dot > 0 && timing.characterGap > 0 && timing.spread > 0)) {
        return;
    }
    timing_ = {timing.dot / kSamplesPerStep, timing.characterGap / kSamplesPerStep, timing.spread};
    if (markPrior_.empty() || changed(timing_.dot, priced_.dot, 0.01) ||
        changed(timing_.characterGap, priced_.characterGap, 0.01) || changed(timing_.spread, priced_.spread, 0.05)) {
        buildPriors();
    }
}

void KeyingReader::buildPriors() {
    priced_ = timing_;
    const double dot = timing_.dot;
    const double characterGap = timing_.characterGap;
    const double wordGap = kWordGapRatio * characterGap;
    const double spread = timing_.spread;
    const int longestMark =
        std::max(2, static_cast<int>(std::ceil(std::min(kLongestMark * dot, kLongestMarkSeconds * rate_))));
    const int longestGap =
        std::max(2, static_cast<int>(std::ceil(std::min(std::max(kLongestGap * dot, kLongestGapOverWordGap * wordGap),
                                                        kLongestGapSeconds * rate_))));
    shortest_ = std::max(1, static_cast<int>(std::lround(kShortest * dot)));
    dashFrom_ = std::max(2, static_cast<int>(std::lround(kDashFromDots * dot)));
    groupGapFrom_ = std::max(2, static_cast<int>(std::lround(kGroupGapFromDots * dot)));
    markPrior_.assign(static_cast<std::size_t>(longestMark) + 1, kNever);
    for (int d = shortest_; d <= longestMark; ++d) {
        const double density =
            kDotShare * lengthDensity(d, dot, spread) + (1 - kDotShare) * lengthDensity(d, kDashDots * dot, spread);
        markPrior_[static_cast<std::size_t>(d)] = std::log((1 - kStrayShare) * density + kStrayShare / longestMark);
    }
    gapPrior_.assign(static_cast<std::size_t>(longestGap) + 1, kNever);
    for (int d = shortest_; d <= longestGap; ++d) {
        const double density = kElementGapShare * lengthDensity(d, kElementGapDots * dot, spread) +
                               kCharacterGapShare * lengthDensity(d, characterGap, spread) +
                               kWordGapShare * lengthDensity(d, wordGap, spread);
        gapPrior_[static_cast<std::size_t>(d)] = std::log((1 - kStrayShare) * density + kStrayShare / longestGap);
    }
    longGapPrior_ = gapPrior_.back();
    lag_ = static_cast<int>(std::ceil(std::min(longestGap + kLagBeyondLongestGap * dot, kLongestLagSeconds * rate_)));
    earlyLag_ = std::min(lag_, static_cast<int>(std::ceil(kAgreedLag * dot)));
}

// Marks ending at `end`, from `start`.
double KeyingReader::markScore(std::int64_t start, std::int64_t end) const {
    const auto length = static_cast<double>(end - start);
    double inStep = kNever;
    if (learnt_.coherent) {
        // Only the part in step with the tone: noise of half the power.
        inStep = scale_ * (at(end).turned - at(start).turned).real() - energy_ * length;
    }
    // Heard a dot at a time, so that a tone drifting a little off the
    // mixer's frequency within a dash still adds up: whole dots back from
    // the end, as prepared for this end, and what is left at the start.
    const auto dots = std::min<std::size_t>(static_cast<std::size_t>((end - start) / blockLength_), blocksBack_.size());
    const std::int64_t left = end - static_cast<std::int64_t>(dots) * blockLength_;
    double score = -energy_ * length + (dots > 0 ? blocksBack_[dots - 1] : 0.0);
    if (left > start) {
        score += logBesselI0(scale_ * std::sqrt(std::norm(at(left).sum - at(start).sum)));
    }
    // Even a tone that keeps its phase may start a mark afresh now and
    // then, and a tone that starts each mark afresh can look in step for
    // a while at some speeds: each mark is heard whichever way it is more
    // likely, the one out of step with the rest discounted.
    return learnt_.coherent ? std::max(inStep, score + kOutOfStepWorth) : score;
}

// For marks ending at `end` heard without the phase: the evidence of the
// whole dots before it, one, two and so on back.
void KeyingReader::prepareBlocks(std::int64_t end) {
    blockLength_ = std::max<std::int64_t>(1, std::llround(timing_.dot));
    double sum = 0;
    for (std::size_t dots = 0; dots < blocksBack_.size(); ++dots) {
        const std::int64_t blockEnd = end - static_cast<std::int64_t>(dots) * blockLength_;
        const std::int64_t blockStart = blockEnd - blockLength_;
        if (blockStart < 0) {
            blocksBack_[dots] = sum;
            continue;
        }
        sum += logBesselI0(scale_ * std::sqrt(std::norm(at(blockEnd).sum - at(blockStart).sum)));
        blocksBack_[dots] = sum;
    }
}

// A step is taken this many steps after it comes (see step).
std::int64_t KeyingReader::decidedSamples() const noexcept {
    const std::int64_t behind = longestHalfDot_ + static_cast<std::int64_t>(phaseWindow_.size() / 2);
    return kSamplesPerStep * std::max<std::int64_t>(0, decidedUpTo_ - behind);
}

void KeyingReader::push(std::complex<float> sample, std::vector<Segment>& decided) {
    stepSum_ += sample;
    if (++stepSamples_ < kSamplesPerStep) {
        return;
    }
    step(std::exchange(stepSum_, {}), decided);
    stepSamples_ = 0;
}

void KeyingReader::step(std::complex<float> sample, std::vector<Segment>& decided) {
    // Each step is weighted by the power of the dot-long sum around it,
    // which is large where the tone is keyed and small in the gaps, so
    // that the phase comes from the marks and little from the noise
    // between: an isolated mark far from others still has its own. The
    // step weighted now is the newest with the longest half dot after it.
    const std::int64_t newest = stepsSeen_++;
    recentSteps_[static_cast<std::size_t>(newest % static_cast<std::int64_t>(recentSteps_.size()))] = sample;
    const auto recent = [this](std::int64_t step) {
        return step < 0 ? std::complex<float>()
                        : recentSteps_[static_cast<std::size_t>(step % static_cast<std::int64_t>(recentSteps_.size()))];
    };
    const std::int64_t centre = newest - longestHalfDot_;
    const std::int64_t halfDot = std::min<std::int64_t>(longestHalfDot_, std::llround(timing_.dot / 2));
    std::complex<float> dot;
    for (std::int64_t k = centre - halfDot; k <= centre + halfDot; ++k) {
        dot += recent(k);
    }
    const std::complex<double> weighted = std::complex<double>(recent(centre)) * static_cast<double>(std::norm(dot));
    std::complex<double>& oldest = phaseWindow_[phaseNext_];
    phaseSum_ += weighted - oldest;
    oldest = weighted;
    phaseNext_ = (phaseNext_ + 1) % phaseWindow_.size();

    // The middle of the window is taken, turned back by its phase, with the
    // loudest dot near it, up to a few dots ahead.
    const std::int64_t taken = centre - static_cast<std::int64_t>(phaseWindow_.size() / 2);
    const std::complex<float> middle = recent(taken);
    struct DotSum {
        double power;
        double steadiness;
    };
    const auto dotPower = [&](std::int64_t at) {
        std::complex<double> sum;
        double power = 0;
        for (std::int64_t k = at - halfDot; k <= at + halfDot; ++k) {
            const auto value = std::complex<double>(recent(k));
            sum += value;
            power += std::norm(value);
        }
        const auto count = static_cast<double>(2 * halfDot + 1);
        return DotSum{std::norm(sum) / (count * count), power > 0 ? std::norm(sum) / (count * power) : 0};
    };
    const auto dots = [this](double count) { return static_cast<std::int64_t>(std::lround(count * timing_.dot)); };
    const auto mostAhead = static_cast<std::int64_t>(phaseWindow_.size() / 2);
    const std::int64_t nearAt = taken + std::min(mostAhead, dots(kNearAhead));
    const std::int64_t wideAt = taken + std::min(mostAhead, dots(kWideReach));
    const DotSum nearSum = dotPower(nearAt);
    const DotSum wideSum = dotPower(wideAt);
    nearPeak_.push(nearAt, nearSum.power, nearSum.steadiness, taken - dots(kNearBehind));
    widePeak_.push(wideAt, wideSum.power, wideSum.steadiness, taken - dots(kWideReach));
    followPeak(static_cast<double>(2 * halfDot + 1));
    const double size = std::sqrt(std::norm(phaseSum_));
    const std::complex<double> back = size > 0 ? std::conj(phaseSum_) / size : std::complex<double>(1, 0);
    take(middle, std::complex<float>(std::complex<double>(middle) * back), decided);
}

void KeyingReader::take(std::complex<float> sample, std::complex<float> turned, std::vector<Segment>& decided) {
    if (markPrior_.empty()) {
        return;  // no timing to weigh the sound against yet
    }
    const std::int64_t time = ++now_;
    beginStep(time, sample, turned);
    prepareBlocks(time);
    endMarks(time);
    endGapsWithinGroups(time);
    endGapsBetweenGroups(time);
    decide(time - lag_, decided, time - earlyLag_);
}

// The running sums, and the gap longer than any priced, carried on from
// the step before.
void KeyingReader::beginStep(std::int64_t time, std::complex<float> sample, std::complex<float> turned) {
    const Step& before = at(time - 1);
    Step step;
    step.sum = before.sum + std::complex<double>(sample);
    step.turned = before.turned + std::complex<double>(turned);
    step.longGap = before.longGap;
    step.longGapStart = before.longGapStart;
    at(time) = step;
}

// Marks ending now, each extending a group that a gap before it left: a new
// group after a gap between groups, the same group after a gap within it.
void KeyingReader::endMarks(std::int64_t time) {
    const GroupTree& tree = groups();
    double best = kNever;
    const std::int64_t longestMark = std::min<std::int64_t>(static_cast<std::int64_t>(markPrior_.size()) - 1, time);
    for (std::int64_t d = shortest_; d <= longestMark; ++d) {
        const Step& from = at(time - d);
        const Element element = d < dashFrom_ ? Element::dot : Element::dash;
        const double mark = markScore(time - d, time) + markPrior_[static_cast<std::size_t>(d)];
        if (from.gapEnds != kNever) {
            consider({from.gapEnds + mark, time - d, tree.next(kRootGroup, element), kAfterGroupGap}, best);
        }
        for (int i = 0; i < from.innerCount; ++i) {
            const Reading& inner = from.inner[static_cast<std::size_t>(i)];
            consider({inner.score + mark, time - d, tree.next(inner.group, element), inner.group}, best);
        }
    }
    Step& here = at(time);
    here.markCount = keepBest(here.marks);
    here.groupEnds = kNever;
    for (int i = 0; i < here.markCount; ++i) {
        const Reading& mark = here.marks[static_cast<std::size_t>(i)];
        const double score = mark.score + tree.worth(mark.group);
        if (score > here.groupEnds) {
            here.groupEnds = score;
            here.groupEndsWith = mark.group;
        }
    }
}

// Gaps within a group, shorter than a gap between groups, each after a mark
// and keeping its group.
void KeyingReader::endGapsWithinGroups(std::int64_t time) {
    double best = kNever;
    const auto longestGap = static_cast<std::int64_t>(gapPrior_.size()) - 1;
    const auto longestInner = std::min<std::int64_t>({groupGapFrom_ - 1, longestGap, time});
    for (std::int64_t d = shortest_; d <= longestInner; ++d) {
        const Step& from = at(time - d);
        const double gap = gapPrior_[static_cast<std::size_t>(d)];
        for (int i = 0; i < from.markCount; ++i) {
            const Reading& mark = from.marks[static_cast<std::size_t>(i)];
            consider({mark.score + gap, time - d, mark.group, mark.group}, best);
        }
    }
    Step& here = at(time);
    here.innerCount = keepBest(here.inner);
}

// Gaps between groups, each after a group ended with its mark: only the
// best of them is kept. A gap longer than any priced costs the same
// however long it goes on.
void KeyingReader::endGapsBetweenGroups(std::int64_t time) {
    Step& here = at(time);
    const auto longestGap = static_cast<std::int64_t>(gapPrior_.size()) - 1;
    if (time - longestGap - 1 >= 0) {
        const double score = at(time - longestGap - 1).groupEnds + longGapPrior_;
        if (score > here.longGap) {
            here.longGap = score;
            here.longGapStart = time - longestGap - 1;
        }
    }
    here.gapEnds = here.longGap;
    here.gapStart = here.longGapStart;
    for (std::int64_t d = std::max<std::int64_t>(shortest_, groupGapFrom_); d <= std::min(longestGap, time); ++d) {
        const double score = at(time - d).groupEnds + gapPrior_[static_cast<std::size_t>(d)];
        if (score > here.gapEnds) {
            here.gapEnds = score;
            here.gapStart = time - d;
        }
    }
}

void KeyingReader::finish(std::vector<Segment>& decided) {
    // Silence carries the last samples through the middle of the window.
    for (std::size_t i = 0; i < phaseWindow_.size() / 2 + static_cast<std::size_t>(longestHalfDot_) + 1; ++i) {
        push({}, decided);
        push({}, decided);
    }
    if (!markPrior_.empty()) {
        decide(now_, decided);
    }
}

// Decides the segments of the best reading that end by `upTo`. What is
// decided runs on from decidedUpTo_ without a hole, each segment of the
// other kind than the one before, as long as the reading reaches back to
// it. The exception: where the best reading now holds that the last
// segment decided went on for longer, what is decided stands and the rest
// of that segment is left out, as the silence before the first tone is.
void KeyingReader::decide(std::int64_t upTo, std::vector<Segment>& decided, std::int64_t agreedBy) {
    assert(upTo <= now_);
    [[maybe_unused]] const bool reachesDecided = readBack();
    if (agreedBy > upTo) {
        upTo = std::max(upTo, agreedUpTo(agreedBy));
    }
    gapInProgress_.reset();
    [[maybe_unused]] bool leftOut = false;
    for (const Span& span : path_) {
        if (span.start <= decidedUpTo_ && span.keyed == lastDecidedKeyed_) {
            leftOut = true;
            continue;
        }
        if (span.end > upTo) {
            if (lastDecidedKeyed_ && !span.keyed && span.start == decidedUpTo_ && span.end == now_) {
                gapInProgress_ = static_cast<int>(kSamplesPerStep * (now_ - decidedUpTo_));
            }
            break;
        }
        const Span taken{span.keyed, std::max(span.start, decidedUpTo_), span.end};
        assert(taken.start < taken.end);
        assert(!reachesDecided || (taken.keyed != lastDecidedKeyed_ && (taken.start == decidedUpTo_ || leftOut)));
        decided.push_back({taken.keyed, static_cast<int>(kSamplesPerStep * (taken.end - taken.start))});
        learn(taken);
        decidedUpTo_ = taken.end;
        lastDecidedKeyed_ = taken.keyed;
        leftOut = false;
    }
}

}  // namespace keytalk::decoding
