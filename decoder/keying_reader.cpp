#include "decoder/keying_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "morse/morse_table.h"

namespace keytalk::decoding {

namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();

// How often each kind of mark and gap comes, roughly, in plain text.
constexpr double kDotShare = 0.5;
constexpr double kElementGapShare = 0.55;
constexpr double kCharacterGapShare = 0.35;
constexpr double kWordGapShare = 0.1;
constexpr double kWordGapRatio = 7.0 / 3.0;  // word gap over character gap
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
constexpr double kStrayGroupWorth = -4.6;  // ln 0.01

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
constexpr double kLongestLagSeconds = kLongestGapSeconds + 1.2;

// The phase of the moment is that of the marks in the second around it:
// long enough to hold a few marks at most speeds, short enough that a tone
// a little off the mixer's frequency turns little meanwhile. Centred on
// the moment, such a drift even cancels out.
constexpr double kPhaseWindowSeconds = 1;

// Learning the levels from decided segments: they start from those given,
// and each mark or gap moves them by a share. Gaps are measured inside
// their edges, which the tone's rise and fall and the filters before blur.
// Whether the tone is heard coherently is settled only after a few marks.
constexpr int kMarksToJudgeCoherence = 8;
constexpr double kAmplitudeMemory = 30;  // marks
constexpr double kNoiseMemory = 60;      // gaps
constexpr double kCoherenceMemory = 20;  // marks
constexpr double kGapEdge = 0.15;        // dots trimmed off each end
constexpr double kEulerGamma = 0.5772156649015329;
constexpr double kLogNoiseStep = 3;      // a factor of 20 either way, a gap's most
constexpr double kShortestLearnt = 0.5;  // dots; shorter marks are mostly noise
// Coherent marks measure near 1 (0.9 even at -16 dB); marks that each
// start their own phase measure about 0.
constexpr double kBecomesCoherent = 0.85;
constexpr double kCoherenceReach = 4;  // dots either side of a mark, at least
constexpr double kStopsCoherent = 0.75;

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

bool changed(double now, double before, double by) { return !(std::abs(std::log(now / before)) < by); }

}  // namespace

KeyingReader::GroupTree::GroupTree() {
    nodes_.push_back({});  // the root: no element yet
    for (const MorseRow& row : kMorseTable) {
        if (row.group == kWordCode) {
            continue;
        }
        int node = kRootGroup;
        for (const char16_t element : row.group) {
            const std::size_t kind = element == u'-' ? 1 : 0;
            if (nodes_[static_cast<std::size_t>(node)].next[kind] == kNoGroup) {
                nodes_[static_cast<std::size_t>(node)].next[kind] = static_cast<int>(nodes_.size());
                nodes_.push_back({});
            }
            node = nodes_[static_cast<std::size_t>(node)].next[kind];
        }
        nodes_[static_cast<std::size_t>(node)].inTable = true;
    }
    // Every group the table lacks ends up in one more node, which stays.
    const auto stray = static_cast<int>(nodes_.size());
    nodes_.push_back({{stray, stray}, false});
    for (Node& node : nodes_) {
        for (int& next : node.next) {
            next = next == kNoGroup ? stray : next;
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
    if (slot < 0) {
        slot = static_cast<int>(offered_.size());
        offered_.push_back(reading);
    } else if (reading.score > offered_[static_cast<std::size_t>(slot)].score) {
        offered_[static_cast<std::size_t>(slot)] = reading;
    }
}

int KeyingReader::keepBest(std::array<Reading, kReadings>& kept) {
    for (const Reading& reading : offered_) {
        slots_[static_cast<std::size_t>(reading.group)] = -1;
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
      weighted_(2 * static_cast<std::size_t>(std::lround(kPhaseWindowSeconds * rate_ / 2)) + 1),
      raw_(weighted_.size() + 2 * static_cast<std::size_t>(longestHalfDot_) + 2),
      steps_(std::bit_ceil(static_cast<std::size_t>(
          std::ceil((kLongestGapSeconds + kLongestMarkSeconds + kLongestLagSeconds) * rate_) + 2))),
      mask_(static_cast<std::int64_t>(steps_.size()) - 1),
      slots_(groups().size(), -1) {
    // Silence before the sound: a gap between groups since the start.
    Step& first = at(0);
    first.groupEnds = kNever;
    first.gapEnds = 0;
    first.longGap = 0;
    first.gapStart = -1;
    first.longGapStart = -1;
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

void KeyingReader::setLevels(double amplitude, double noisePower) {
    amplitude_ = kSamplesPerStep * amplitude;
    noisePower_ = kSamplesPerStep * noisePower;
    weigh();
}

void KeyingReader::startFrom(const KeyingReader& heard) {
    learnt_ = heard.learnt_;
    weigh();
}

void KeyingReader::weigh() {
    const double amplitude = learnt_.marks > 0 ? learnt_.amplitude : amplitude_;
    const double noise = learnt_.gaps > 0 ? learnt_.noise : noisePower_;
    // Noise is floored 30 dB under the tone: no sound matches the model
    // better than that, and a pure tone must still weigh evidence by a
    // finite amount.
    const double floored = std::max({noise, amplitude * amplitude * 1e-3, 1e-30});
    scale_ = 2 * amplitude / floored;
    energy_ = amplitude * amplitude / floored;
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
    twoDots_ = std::max(2, static_cast<int>(std::lround(2 * dot)));
    markPrior_.assign(static_cast<std::size_t>(longestMark) + 1, kNever);
    for (int d = shortest_; d <= longestMark; ++d) {
        const double density =
            kDotShare * lengthDensity(d, dot, spread) + (1 - kDotShare) * lengthDensity(d, 3 * dot, spread);
        markPrior_[static_cast<std::size_t>(d)] = std::log((1 - kStrayShare) * density + kStrayShare / longestMark);
    }
    gapPrior_.assign(static_cast<std::size_t>(longestGap) + 1, kNever);
    for (int d = shortest_; d <= longestGap; ++d) {
        const double density = kElementGapShare * lengthDensity(d, dot, spread) +
                               kCharacterGapShare * lengthDensity(d, characterGap, spread) +
                               kWordGapShare * lengthDensity(d, wordGap, spread);
        gapPrior_[static_cast<std::size_t>(d)] = std::log((1 - kStrayShare) * density + kStrayShare / longestGap);
    }
    longGapPrior_ = gapPrior_.back();
    lag_ = static_cast<int>(std::ceil(std::min(longestGap + kLagBeyondLongestGap * dot, kLongestLagSeconds * rate_)));
}

// Marks ending at `end`, from `start`.
double KeyingReader::markScore(std::int64_t start, std::int64_t end) const {
    const auto length = static_cast<double>(end - start);
    if (learnt_.coherent) {
        // Only the part in step with the tone: noise of half the power.
        return scale_ * (at(end).turned - at(start).turned).real() - energy_ * length;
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
    return score;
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

void KeyingReader::push(std::complex<float> sample, std::vector<Segment>& decided) {
    stepSum_ += sample;
    if (++stepSamples_ < kSamplesPerStep) {
        return;
    }
    step(std::exchange(stepSum_, {}), decided);
    stepSamples_ = 0;
}

void KeyingReader::step(std::complex<float> sample, std::vector<Segment>& decided) {
    // Each step is weighed by the power of the dot-long sum around it,
    // which is large where the tone is keyed and small in the gaps, so
    // that the phase comes from the marks and little from the noise
    // between: an isolated mark far from others still has its own.
    const std::int64_t newest = stepsSeen_++;
    raw_[static_cast<std::size_t>(newest % static_cast<std::int64_t>(raw_.size()))] = sample;
    const auto raw = [this](std::int64_t step) {
        return step < 0 ? std::complex<float>()
                        : raw_[static_cast<std::size_t>(step % static_cast<std::int64_t>(raw_.size()))];
    };
    const std::int64_t weighed = newest - longestHalfDot_;
    const std::int64_t halfDot = std::min<std::int64_t>(longestHalfDot_, std::llround(timing_.dot / 2));
    std::complex<float> dot;
    for (std::int64_t k = weighed - halfDot; k <= weighed + halfDot; ++k) {
        dot += raw(k);
    }
    const std::complex<double> weight = std::complex<double>(raw(weighed)) * static_cast<double>(std::norm(dot));
    std::complex<double>& oldest = weighted_[windowNext_];
    windowSum_ += weight - oldest;
    oldest = weight;
    windowNext_ = (windowNext_ + 1) % weighted_.size();

    // The middle of the window is taken, turned back by its phase.
    const std::complex<float> middle = raw(weighed - static_cast<std::int64_t>(weighted_.size() / 2));
    const double size = std::sqrt(std::norm(windowSum_));
    const std::complex<double> back = size > 0 ? std::conj(windowSum_) / size : std::complex<double>(1, 0);
    take(middle, std::complex<float>(std::complex<double>(middle) * back), decided);
}

void KeyingReader::take(std::complex<float> sample, std::complex<float> turned, std::vector<Segment>& decided) {
    if (markPrior_.empty()) {
        return;  // no timing to weigh the sound against yet
    }
    const std::int64_t t = ++now_;
    {
        const Step& before = at(t - 1);
        Step step;
        step.sum = before.sum + std::complex<double>(sample);
        step.turned = before.turned + std::complex<double>(turned);
        step.longGap = before.longGap;
        step.longGapStart = before.longGapStart;
        at(t) = step;
    }
    Step& here = at(t);

    const GroupTree& tree = groups();
    // Readings further behind the best offered than a stray group's worth
    // would be dropped anyway (see keepBest): not even offered.
    double best = kNever;
    const auto consider = [this, &best](const Reading& reading) {
        if (reading.score >= best + kStrayGroupWorth) {
            offer(reading);
            best = std::max(best, reading.score);
        }
    };

    if (!learnt_.coherent) {
        prepareBlocks(t);
    }
    // Marks ending now, each extending a group that a gap before it left.
    const std::int64_t longestMark = std::min<std::int64_t>(static_cast<std::int64_t>(markPrior_.size()) - 1, t);
    for (std::int64_t d = shortest_; d <= longestMark; ++d) {
        const Step& from = at(t - d);
        const int kind = d < twoDots_ ? 0 : 1;
        const double mark = markScore(t - d, t) + markPrior_[static_cast<std::size_t>(d)];
        if (from.gapEnds != kNever) {
            consider({from.gapEnds + mark, t - d, tree.next(kRootGroup, kind), kAfterGroupGap});
        }
        for (int i = 0; i < from.innerCount; ++i) {
            const Reading& inner = from.inner[static_cast<std::size_t>(i)];
            consider({inner.score + mark, t - d, tree.next(inner.group, kind), inner.group});
        }
    }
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

    // Gaps within a group, shorter than two dots.
    best = kNever;
    const auto longestGap = static_cast<std::int64_t>(gapPrior_.size()) - 1;
    const auto longestInner = std::min<std::int64_t>({twoDots_ - 1, longestGap, t});
    for (std::int64_t d = shortest_; d <= longestInner; ++d) {
        const Step& from = at(t - d);
        const double gap = gapPrior_[static_cast<std::size_t>(d)];
        for (int i = 0; i < from.markCount; ++i) {
            const Reading& mark = from.marks[static_cast<std::size_t>(i)];
            consider({mark.score + gap, t - d, mark.group, mark.group});
        }
    }
    here.innerCount = keepBest(here.inner);

    // Gaps between groups, two dots and longer.
    if (t - longestGap - 1 >= 0) {
        const double score = at(t - longestGap - 1).groupEnds + longGapPrior_;
        if (score > here.longGap) {
            here.longGap = score;
            here.longGapStart = t - longestGap - 1;
        }
    }
    here.gapEnds = here.longGap;
    here.gapStart = here.longGapStart;
    for (std::int64_t d = std::max<std::int64_t>(shortest_, twoDots_); d <= std::min(longestGap, t); ++d) {
        const double score = at(t - d).groupEnds + gapPrior_[static_cast<std::size_t>(d)];
        if (score > here.gapEnds) {
            here.gapEnds = score;
            here.gapStart = t - d;
        }
    }
    decide(t - lag_, decided);
}

void KeyingReader::finish(std::vector<Segment>& decided) {
    // Silence carries the last samples through the middle of the window.
    for (std::size_t i = 0; i < weighted_.size() / 2 + static_cast<std::size_t>(longestHalfDot_) + 1; ++i) {
        push({}, decided);
        push({}, decided);
    }
    if (!markPrior_.empty()) {
        decide(now_, decided);
    }
}

// The best reading, from now back to what is decided, into path_, oldest
// first.
void KeyingReader::readBack() {
    std::vector<Span>& path = path_;
    path.clear();
    const std::int64_t oldest = now_ - static_cast<std::int64_t>(steps_.size()) + 1;
    enum class Ends { mark, innerGap, groupGap };
    Ends ends = Ends::groupGap;
    int group = kRootGroup;
    {
        const Step& last = at(now_);
        double best = last.gapEnds;
        if (last.markCount > 0 && last.marks[0].score > best) {
            best = last.marks[0].score;
            ends = Ends::mark;
            group = last.marks[0].group;
        }
        if (last.innerCount > 0 && last.inner[0].score > best) {
            ends = Ends::innerGap;
            group = last.inner[0].group;
        }
    }
    std::int64_t end = now_;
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
        if (found == readings.begin() + count) {
            break;  // only where a reading was dropped as others beat it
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

    std::reverse(path.begin(), path.end());
}

void KeyingReader::decide(std::int64_t upTo, std::vector<Segment>& decided) {
    readBack();
    gapInProgress_.reset();
    for (const Span& span : path_) {
        if (span.start <= decidedUpTo_ && span.keyed == lastDecidedKeyed_) {
            // Only where a reading that won later disagrees with one
            // decided before: what is decided stands.
            continue;
        }
        if (span.end > upTo) {
            if (lastDecidedKeyed_ && !span.keyed && span.start == decidedUpTo_ && span.end == now_) {
                gapInProgress_ = static_cast<int>(kSamplesPerStep * (now_ - decidedUpTo_));
            }
            break;
        }
        const Span taken{span.keyed, std::max(span.start, decidedUpTo_), span.end};
        decided.push_back({taken.keyed, static_cast<int>(kSamplesPerStep * (taken.end - taken.start))});
        learn(taken);
        decidedUpTo_ = taken.end;
        lastDecidedKeyed_ = taken.keyed;
    }
}

void KeyingReader::learn(const Span& span) {
    const std::int64_t oldest = now_ - static_cast<std::int64_t>(steps_.size()) + 1;
    const auto length = static_cast<double>(span.end - span.start);
    if (span.start < oldest || length < kShortestLearnt * timing_.dot) {
        return;
    }
    if (span.keyed) {
        const std::complex<double> sum = at(span.end).sum - at(span.start).sum;
        const std::complex<double> turned = at(span.end).turned - at(span.start).turned;
        // How well the mark's phase matches that of the sound around it,
        // itself left out: else a mark would always match itself a little.
        // At slow speeds the window the phase is heard over holds little
        // besides the mark, so this looks a few dots either way.
        const std::int64_t middle = (span.start + span.end) / 2;
        const auto half = std::max(static_cast<std::int64_t>(weighted_.size() / 2),
                                   static_cast<std::int64_t>(std::lround(kCoherenceReach * timing_.dot)));
        const std::complex<double> around =
            at(std::min(middle + half, now_)).sum - at(std::max(middle - half, oldest)).sum - sum;
        const double sizes = std::sqrt(std::norm(sum) * std::norm(around));
        const double inStep = sizes > 0 ? (sum * std::conj(around)).real() / sizes : 0;
        // Without the phase, noise adds its power to the sum's: taken off.
        const double noise = learnt_.gaps > 0 ? learnt_.noise : noisePower_;
        const double mean = std::norm(sum) / (length * length);
        const double amplitude =
            learnt_.coherent ? turned.real() / length : std::sqrt(std::max(mean - noise / length, mean / 4));
        if (learnt_.marks == 0) {
            learnt_.amplitude = amplitude_;
        }
        learnt_.amplitude += (amplitude - learnt_.amplitude) / kAmplitudeMemory;
        learnt_.coherence += (learnt_.marks == 0 ? 1 : 1 / kCoherenceMemory) * (inStep - learnt_.coherence);
        ++learnt_.marks;
        if (learnt_.marks >= kMarksToJudgeCoherence) {
            learnt_.coherent =
                learnt_.coherent ? learnt_.coherence > kStopsCoherent : learnt_.coherence > kBecomesCoherent;
        }
    } else {
        const auto edge = static_cast<std::int64_t>(std::ceil(kGapEdge * timing_.dot));
        const std::int64_t start = span.start + edge;
        const std::int64_t end = span.end - edge;
        if (end - start < 2) {
            return;
        }
        // Each gap's power is the noise's times an exponential variable
        // (two degrees of freedom), whose logarithm averages -γ. Followed
        // as a logarithm, and each gap's kept within a factor of the
        // noise known, a gap that held a mark missed, or a silent one,
        // moves the noise little: marks are weighed by it, and a change
        // between two marks would weigh them unlike.
        if (learnt_.gaps == 0) {
            learnt_.logNoise = std::log(std::max(noisePower_, 1e-30)) - kEulerGamma;
        }
        const double power = std::norm(at(end).sum - at(start).sum) / static_cast<double>(end - start);
        const double logPower = std::clamp(std::log(std::max(power, 1e-30)), learnt_.logNoise - kLogNoiseStep,
                                           learnt_.logNoise + kLogNoiseStep);
        learnt_.logNoise += (logPower - learnt_.logNoise) / kNoiseMemory;
        learnt_.noise = std::exp(learnt_.logNoise + kEulerGamma);
        ++learnt_.gaps;
    }
    weigh();
}

}  // namespace keytalk::decoding
