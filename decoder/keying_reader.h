// The decoder's last listening stage: where the tone was keyed, read from
// the mixed signal as a whole sequence of marks and gaps rather than one
// threshold crossing at a time.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace keytalk::decoding {

struct Segment {
    bool keyed = false;
    int length = 0;  // in samples
};

// The timing the reader expects, in samples of its rate, and how far
// lengths stray from it: the standard deviation of their logarithm.
struct KeyingTiming {
    double dot = 0;
    double characterGap = 0;
    double spread = 0.2;
};

// Of all the ways to cut the signal into alternating marks and gaps, finds
// the likeliest: each mark scores how likely its samples are to hold the
// tone rather than noise alone, and each mark and gap how likely its length
// is as a dot or dash, or a gap within a group, between groups or between
// words; and each group whether the table has it. A Viterbi search keeps,
// for every moment, the best readings that end a mark there or a gap within
// a group, one for each group they have read so far, and the best that ends
// a gap between groups. Segments are decided once they lie further back
// than any reading still in the running could change, a lag of a little
// more than the longest gap; or, half the longest gap after they end, once
// every reading still in the running agrees on them, as it soon does
// where the tone is clear.
//
// A tone whose phase runs on from mark to mark, as a transmitter's does, is
// heard coherently: the phase comes from the marks around each moment, and
// only noise in step with it counts, which halves the noise. A tone that
// starts each mark afresh is heard with its phase unknown, mark by mark.
// The reader learns which it hears, and the tone's and the noise's levels,
// from what it has decided.
//
// The search and the decisions are in keying_reader.cpp, the readings read
// back and compared in keying_reader_reading_back.cpp, the learning in
// keying_reader_learning.cpp.
class KeyingReader {
public:
    // What the reader has learnt of the levels from what it decided.
    struct Learnt {
        double amplitude = 0;
        double noise = 0;
        double logNoise = 0;
        int marks = 0;
        int gaps = 0;
        double coherence = 0;  // how well the phase found explains the marks, 0..1
        bool coherent = false;
    };

    // All a reader knows of the tone and the noise: the levels it was
    // given, per step, and what it learnt since.
    struct Hearing {
        double amplitude = 0;
        double noisePower = 0;
        Learnt learnt;
    };

    explicit KeyingReader(double rate);

    void setTiming(const KeyingTiming& timing);
    // Levels to start from, and to follow until the reader has decided a
    // mark and a gap to learn its own from: the tone's amplitude while
    // keyed and the noise's power per sample (complex, over long stretches).
    void setLevels(double amplitude, double noisePower);
    // Whether the station read is alone in the band (see followPeak).
    void setAlone(bool alone) noexcept { alone_ = alone; }

    // Appends to `decided` the segments decided with this sample.
    void push(std::complex<float> sample, std::vector<Segment>& decided);

    // Ends the input and decides the rest.
    void finish(std::vector<Segment>& decided);

    // Samples since the last decided segment, when that was a mark and the
    // best reading has heard nothing since.
    [[nodiscard]] std::optional<int> gapInProgress() const noexcept { return gapInProgress_; }
    // How far into the input the decided segments reach, in samples, the
    // stretches they leave out counted too.
    [[nodiscard]] std::int64_t decidedSamples() const noexcept;
    [[nodiscard]] bool coherent() const noexcept { return learnt_.coherent; }

    // What this reader knows, for another to start from, as after a first
    // hearing of the same sound.
    [[nodiscard]] Hearing hearing() const noexcept { return {amplitude_, noisePower_, learnt_}; }
    void startFrom(const Hearing& hearing);

private:
    // The table's groups branch on these.
    enum class Element { dot, dash };

    // One reading that ends a mark, or a gap within a group, at a step:
    // the group so far (a node of the table's tree of groups), its score,
    // where its last mark or gap began, and the group before that began.
    struct Reading {
        double score = 0;
        std::int64_t start = 0;
        int group = 0;
        int before = 0;  // the group before the mark, or kAfterGroupGap
    };
    static constexpr int kReadings = 6;  // the best few kept of each kind
    // A mark's `before` when a gap between groups came before it.
    static constexpr int kAfterGroupGap = -1;
    // Where the silence before the sound began: before the first step.
    static constexpr std::int64_t kBeforeTheSound = -1;

    struct Step {
        std::array<Reading, kReadings> marks;  // readings whose mark ends here
        std::array<Reading, kReadings> inner;  // ... whose gap within a group ends here
        int markCount = 0;
        int innerCount = 0;
        double groupEnds = 0;       // the best mark ending here, with what its group is worth
        int groupEndsWith = 0;      // that mark's group
        double gapEnds = 0;         // best score of a reading whose gap between groups ends here
        double longGap = 0;         // ... that is in a gap longer than any priced
        std::int64_t gapStart = 0;  // where that gap began (a mark ended)
        std::int64_t longGapStart = 0;
        std::complex<double> sum;     // of all samples before this one
        std::complex<double> turned;  // the same, each turned by the tone's phase
    };

    struct Span {
        bool keyed;
        std::int64_t start;
        std::int64_t end;
    };

    // The table's groups as a tree: from the root, each dot or dash leads
    // to a longer group, and any group the table lacks to one that stays.
    static constexpr int kRootGroup = 0;
    class GroupTree {
    public:
        GroupTree();
        [[nodiscard]] int next(int group, Element element) const {
            return nodes_[static_cast<std::size_t>(group)].next[static_cast<std::size_t>(element)];
        }
        // What ending a group here is worth: nothing for a group in the
        // table, a penalty for one that is not.
        [[nodiscard]] double worth(int group) const;
        [[nodiscard]] std::size_t size() const noexcept { return nodes_.size(); }

    private:
        static constexpr int kNoChild = -1;  // only while the tree is built
        struct Node {
            std::array<int, 2> next{kNoChild, kNoChild};  // after a dot, after a dash
            bool inTable = false;
        };
        std::vector<Node> nodes_;
    };
    static const GroupTree& groups();

    // The readings offered for a step, the best of each group, before the
    // best few are kept.
    static constexpr int kNotOffered = -1;
    void offer(const Reading& reading);
    void consider(const Reading& reading, double& best);
    int keepBest(std::array<Reading, kReadings>& kept);

    // The steps are a ring as long as a power of two, so that a time finds
    // its step by a mask.
    Step& at(std::int64_t time) { return steps_[static_cast<std::size_t>(time & mask_)]; }
    [[nodiscard]] const Step& at(std::int64_t time) const { return steps_[static_cast<std::size_t>(time & mask_)]; }
    [[nodiscard]] std::int64_t oldestKept() const { return now_ - static_cast<std::int64_t>(steps_.size()) + 1; }

    void buildPriors();
    void step(std::complex<float> sample, std::vector<Segment>& decided);
    void take(std::complex<float> sample, std::complex<float> turned, std::vector<Segment>& decided);
    // The search, one kind of reading at a time, for the step at `time`.
    void beginStep(std::int64_t time, std::complex<float> sample, std::complex<float> turned);
    void endMarks(std::int64_t time);
    void endGapsWithinGroups(std::int64_t time);
    void endGapsBetweenGroups(std::int64_t time);
    [[nodiscard]] double markScore(std::int64_t start, std::int64_t end) const;
    void prepareBlocks(std::int64_t end);
    enum class Ends { mark, innerGap, groupGap };
    struct Newest {
        Ends ends;
        int group;
        double score;
    };
    [[nodiscard]] Newest bestNow() const;
    bool readBack();
    void traceBack(Ends ends, int group, std::int64_t end, std::vector<Span>& path) const;
    std::int64_t agreedUpTo(std::int64_t by);
    // How far the readings in the running agree with the best, so far.
    struct Agreement {
        std::size_t agreed = 0;  // how many of path_'s segments all share
        int compared = 0;
        double floor = 0;  // the score under which a reading is out of the running
    };
    bool agreesAt(std::int64_t time, Agreement& agreement);
    bool agrees(Ends ends, int group, std::int64_t end, Agreement& agreement);
    static constexpr std::int64_t kNothingAgreed = std::numeric_limits<std::int64_t>::min();
    void decide(std::int64_t upTo, std::vector<Segment>& decided, std::int64_t agreedBy = kNothingAgreed);

    void learn(const Span& span);
    void followPeak(double steps);
    void updateEvidenceScale();

    // The sound is read in steps of two samples, 4 ms at the decoder's
    // 500 Hz: fine enough for the shortest dot, and a quarter of the work.
    static constexpr int kSamplesPerStep = 2;
    std::complex<float> stepSum_;
    int stepSamples_ = 0;

    double rate_;                    // of steps
    KeyingTiming timing_;            // in steps
    KeyingTiming priced_;            // the timing the priors were built for
    std::vector<double> markPrior_;  // log-likelihood of a mark of each length
    std::vector<double> gapPrior_;
    double longGapPrior_ = 0;
    int shortest_ = 1;      // the shortest mark or gap priced
    int dashFrom_ = 2;      // marks this long or longer are dashes
    int groupGapFrom_ = 2;  // gaps this long or longer are between groups
    int lag_ = 1;
    int earlyLag_ = 1;  // when the readings in the running agree

    // The phase: the sum of the steps within half a window either side,
    // each weighted by the power of the dot around it (see step).
    std::int64_t longestHalfDot_;                    // in steps
    std::vector<std::complex<double>> phaseWindow_;  // the steps in the window, weighted
    std::vector<std::complex<float>> recentSteps_;   // the newest steps as they came
    std::int64_t stepsSeen_ = 0;
    std::size_t phaseNext_ = 0;
    std::complex<double> phaseSum_;

    // Levels: given, then learnt.
    double amplitude_ = 0;
    double noisePower_ = 0;
    Learnt learnt_;
    std::array<double, 5> blocksBack_{};  // see prepareBlocks: as many dots as the longest mark
    std::int64_t blockLength_ = 1;
    // The power of the loudest dot-long sum near the step taken, over a
    // stretch of steps as it slides on: the newest candidates, each louder
    // than any after it, and where each is centred.
    class SlidingPeak {
    public:
        // Adds the sum centred at `at`, and forgets those centred before
        // `from`. `steadiness`: the sum's power over the power of its
        // steps, times their count; 1 for a steady tone, less for a burst
        // or another tone beating through.
        void push(std::int64_t at, double power, double steadiness, std::int64_t from);
        [[nodiscard]] double loudest() const noexcept { return peaks_.empty() ? 0 : peaks_.front().power; }
        [[nodiscard]] double steadiness() const noexcept { return peaks_.empty() ? 0 : peaks_.front().steadiness; }

    private:
        struct DotPower {
            std::int64_t at;
            double power;
            double steadiness;
        };
        std::deque<DotPower> peaks_;
    };
    // The reach of each, in dots (see followPeak).
    static constexpr double kNearBehind = 2;
    static constexpr double kNearAhead = 1;
    static constexpr double kWideReach = 4;  // either side: over the middle of a word gap
    SlidingPeak nearPeak_;
    SlidingPeak widePeak_;
    double peak_ = 0;
    bool alone_ = false;
    double peakSteps_ = 1;  // the steps the peak's sums are over
    // How much the tone's evidence weighs, from the levels.
    double scale_ = 0;   // 2 A / noise
    double energy_ = 0;  // A^2 / noise, per sample

    std::vector<Step> steps_;
    std::int64_t mask_;
    std::int64_t now_ = 0;  // samples taken
    std::int64_t decidedUpTo_ = 0;
    bool lastDecidedKeyed_ = false;  // the silence before the first tone counts as a gap
    std::optional<int> gapInProgress_;
    std::vector<Span> path_;        // kept to save allocating it for every sample
    std::vector<Span> otherPath_;   // ... and another reading's, to compare
    std::vector<Reading> offered_;  // the readings offered for a step, one per group
    std::vector<int> slots_;        // for each group, its place in offered_, or kNotOffered
};

}  // namespace keytalk::decoding
