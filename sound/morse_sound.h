// The sound of Morse text: its timing, the tones and gaps it reads as, and
// the samples of those tones. Plain C++, no I/O: the window plays these
// samples and the file writer saves the very same ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keytalk {

struct SoundSettings {
    double wpm = 20;           // character speed, kMinWpm..kMaxWpm
    double effectiveWpm = 20;  // Farnsworth speed, kMinWpm..wpm; equal to wpm for standard timing
    double toneHz = 700;       // kMinToneHz..kMaxToneHz
    double volume = 0.8;       // peak amplitude, 0..1
};

inline constexpr double kMinWpm = 5;
inline constexpr double kMaxWpm = 60;
inline constexpr double kMinToneHz = 300;
inline constexpr double kMaxToneHz = 1200;

// Settings outside their ranges are brought to the nearest end (a speed or
// tone that is not a number to the lowest); the effective speed never
// exceeds the character speed.
[[nodiscard]] SoundSettings clampedSettings(const SoundSettings& settings) noexcept;

// Durations in seconds. A dot is one unit of 1.2 s / wpm ("PARIS " is 50
// units); Farnsworth timing stretches only the gaps between characters and
// between words.
struct MorseTiming {
    double dot = 0;
    double dash = 0;
    double elementGap = 0;    // between the dots and dashes of one group
    double characterGap = 0;  // between groups
    double wordGap = 0;       // at a word break
};

// Both speeds are clamped as clampedSettings does.
[[nodiscard]] MorseTiming timingFor(double wpm, double effectiveWpm);

// Where a group stands in the Morse text, in code units.
struct GroupSpan {
    std::size_t offset = 0;
    std::size_t length = 0;

    friend bool operator==(const GroupSpan&, const GroupSpan&) = default;
};

// One tone or one gap, in the order they sound.
struct SoundElement {
    bool keyed = false;  // a tone, or silence
    double seconds = 0;
    // The group a tone, or a gap inside a group, belongs to; gaps between
    // groups belong to none.
    std::optional<GroupSpan> group;
};

namespace detail {

enum class ElementKind { Dot, Dash, ElementGap, CharacterGap, WordGap };

struct ReadElement {
    ElementKind kind = ElementKind::Dot;
    std::optional<GroupSpan> group;
};

// The reading behind ToneSequence. It keeps its place as an index and is
// handed the text on each call, so that an owner of the text (MorseSound)
// stays safe to copy and move.
class MorseReader {
public:
    [[nodiscard]] std::optional<ReadElement> next(std::u16string_view morse);

private:
    std::size_t at_ = 0;  // where the next group is looked for
    // The group being sounded, and how far: step 2i is its symbol i, step
    // 2i + 1 the gap after it.
    std::optional<GroupSpan> group_;
    std::size_t step_ = 0;
    bool soundedAny_ = false;
};

// Time since the start of the first tone, kept as whole counts of each
// duration: a sum of seconds would round a little more with every element.
struct ElapsedTime {
    std::uint64_t units = 0;  // dots, dashes and the gaps inside groups, in dots
    std::uint64_t characterGaps = 0;
    std::uint64_t wordGaps = 0;

    void add(ElementKind kind) noexcept;
    [[nodiscard]] double seconds(const MorseTiming& timing) const noexcept;
};

}  // namespace detail

// Reads Morse text as the conversions do: groups are separated by U+0020;
// one to three spaces between groups are a character gap, four or more a
// word gap, spaces at either end add nothing. A group of only dots and
// dashes sounds as written, in the table or not; any other group is skipped
// and makes no sound, as if it were not there: the gap across it is a word
// gap when a run of four or more spaces lies anywhere between the two
// groups that sound, as MorseToText keeps a word break across a group it
// cannot decode. Reads lazily, so memory does not grow with the text;
// `morse` must outlive the sequence.
class ToneSequence {
public:
    ToneSequence(std::u16string_view morse, const MorseTiming& timing);

    // The next element, or nothing once the text is used up. Consecutive
    // gaps come merged into one element.
    [[nodiscard]] std::optional<SoundElement> next();

private:
    std::u16string_view morse_;
    MorseTiming timing_;
    detail::MorseReader reader_;
};

// Whether the Morse text holds anything to sound: at least one group made
// only of dots and dashes.
[[nodiscard]] bool hasSound(std::u16string_view morse) noexcept;

// Where the highlight changes: from `sample` on, `group` sounds (nothing in
// a gap between groups).
struct GroupMark {
    std::uint64_t sample = 0;
    std::optional<GroupSpan> group;

    friend bool operator==(const GroupMark&, const GroupMark&) = default;
};

// The samples of Morse text, mono, computed on demand. The output is the
// same whatever sizes the buffers have.
//
// Every tone rises and falls on a raised-cosine edge of kEdgeSeconds, each
// edge centred on the tone's nominal start or end, so that a tone measured
// between its half-amplitude points lasts exactly its units (to the
// nearest sample). The sine starts at phase 0 where each tone's rise
// starts. The sound leads with half an edge so the first rise starts at
// sample 0, and ends half an edge after the last tone: both ends are exact
// zeros, as is every gap. A group sounds from the start of its first tone's
// rise to the end of its last tone's fall; the last group lasts to the end
// of the sound, so no mark follows it.
class MorseSound {
public:
    // Each edge takes this long, or a quarter of a dot when that is shorter
    // (never within the speed range): long enough not to click, short enough
    // to keep the dots crisp.
    static constexpr double kEdgeSeconds = 0.005;

    // Throws std::invalid_argument when sampleRate is not positive.
    MorseSound(std::u16string morse, const SoundSettings& settings, int sampleRate);

    // Fills `out` with the next samples, in -volume..volume, and returns how
    // many it wrote: fewer than out.size() only at the end. Each change of
    // the group sounding within these samples is appended to `marks`.
    std::size_t render(std::span<float> out, std::vector<GroupMark>* marks = nullptr);

    [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
    [[nodiscard]] std::uint64_t totalSamples() const noexcept { return total_; }
    [[nodiscard]] int sampleRate() const noexcept { return sampleRate_; }
    [[nodiscard]] bool finished() const noexcept { return position() == totalSamples(); }

    // The samples each edge takes: even, so that the half-amplitude point
    // falls on a sample.
    [[nodiscard]] std::int64_t edgeSamples() const noexcept { return edge_; }

private:
    // One tone's samples: zero at `rise` and at `fallEnd`, sounding between.
    struct Tone {
        std::uint64_t rise = 0;
        std::uint64_t fall = 0;  // where the fall starts
        std::uint64_t fallEnd = 0;
        GroupSpan group;
    };

    // sin(k w) for k = 0, 1, 2, ... by the recurrence sin((k + 1) w) =
    // 2 cos w sin(k w) - sin((k - 1) w). Started afresh at each tone, its
    // rounding stays far below a 16-bit step over the longest tone.
    struct Sine {
        double twiceCosine = 0;
        double previous = 0;
        double current = 0;

        void restart(double radiansPerSample) noexcept;
        double advance() noexcept;
    };

    [[nodiscard]] std::uint64_t sampleAt(double seconds) const noexcept;
    [[nodiscard]] std::optional<Tone> readTone();
    void moveToNextTone(std::vector<GroupMark>* marks);
    [[nodiscard]] float nextToneSample() noexcept;

    std::u16string morse_;
    MorseTiming timing_;
    int sampleRate_;
    double volume_;
    double radiansPerSample_;
    std::int64_t edge_;  // samples per edge
    // The rising edge, sample by sample from its start: edge_ + 1 gains from
    // 0 to 1. The fall runs through it backwards.
    std::vector<double> edgeGain_;
    std::uint64_t total_ = 0;
    std::uint64_t position_ = 0;

    // Where reading has got to: the elements up to the end of `tone_`.
    detail::MorseReader reader_;
    detail::ElapsedTime elapsed_;
    std::optional<Tone> tone_;  // the tone now sounding or next to sound
    Sine sine_;                 // at the sample before position_, within tone_
    std::optional<GroupMark> nextMark_;
};

// A sample in -1..1 as 16-bit PCM, rounded to nearest (halves away from
// zero) and clamped symmetrically to -32767..32767: the one conversion that
// playing and saving share. Inline, because saving runs it on every sample
// and a call into the maths library per sample showed in the save's time.
[[nodiscard]] inline std::int16_t toPcm16(float sample) noexcept {
    constexpr double kFullScale = 32767;
    if (std::isnan(sample)) {
        return 0;
    }
    const double scaled = std::clamp(static_cast<double>(sample) * kFullScale, -kFullScale, kFullScale);
    return static_cast<std::int16_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
}

}  // namespace keytalk
