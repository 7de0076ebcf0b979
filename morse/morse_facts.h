// Morse code's facts, each stated here once: how long its parts last, how
// Keytalk's Morse text marks a word break, and how a group is keyed as a
// number. The codec, the sound and the decoder all derive from these.
#pragma once

#include <cstddef>
#include <string_view>

namespace keytalk {

// The standard word "PARIS " lasts 50 units, so at one word a minute a unit
// (a dot) lasts 60 s / 50.
inline constexpr double kSecondsPerDotAtOneWpm = 1.2;

constexpr double dotSeconds(double wpm) noexcept { return kSecondsPerDotAtOneWpm / wpm; }
constexpr double wpmOfDot(double dotSeconds) noexcept { return kSecondsPerDotAtOneWpm / dotSeconds; }

// The parts of Morse sound, in units.
inline constexpr int kDotUnits = 1;
inline constexpr int kDashUnits = 3;
inline constexpr int kElementGapUnits = 1;  // between the dots and dashes of one group
inline constexpr int kCharacterGapUnits = 3;
inline constexpr int kWordGapUnits = 7;

// "PARIS " holds 31 units of dots, dashes and the gaps inside its letters,
// and 19 units of gaps between them (four character gaps and a word gap).
// Farnsworth timing stretches only the 19.
inline constexpr int kCharacterUnitsPerWord = 31;
inline constexpr int kGapUnitsPerWord = 19;
static_assert(kCharacterUnitsPerWord + kGapUnitsPerWord == 50);
static_assert(4 * kCharacterGapUnits + kWordGapUnits == kGapUnitsPerWord);

// In Morse text, a run of this many spaces or more between two groups is a
// word break: the terminator alone is three, the item of a space makes eight.
inline constexpr std::size_t kWordBreakSpaces = 4;

// The longest group of the table.
inline constexpr std::size_t kMaxGroupLength = 6;

// A run of 1 to 6 dots and dashes as a number: one bit per symbol (dash =
// 1), the first symbol lowest, and a 1 bit above the last to mark the
// length. Distinct runs get distinct keys, all below 2^7, so a small array
// can be indexed by them; anything else keys as 0.
//
// Built a symbol at a time with arithmetic rather than a branch per symbol:
// in real Morse text dots and dashes come in no order a processor can
// predict, and the mispredictions made reading Morse text several times
// slower.
class GroupKey {
public:
    static constexpr std::size_t kCount = std::size_t{1} << (kMaxGroupLength + 1);

    constexpr void add(char16_t unit) noexcept {
        const unsigned dash = unit == u'-' ? 1U : 0U;
        const unsigned dot = unit == u'.' ? 1U : 0U;
        dashes_ |= std::size_t{dash} << (length_ < kMaxGroupLength ? length_ : kMaxGroupLength);
        symbolsOnly_ &= dash | dot;
        ++length_;
    }

    [[nodiscard]] constexpr std::size_t length() const noexcept { return length_; }

    [[nodiscard]] constexpr std::size_t key() const noexcept {
        const bool isGroup = symbolsOnly_ != 0 && length_ > 0 && length_ <= kMaxGroupLength;
        return isGroup ? (dashes_ | (std::size_t{1} << length_)) : 0;
    }

private:
    std::size_t dashes_ = 0;
    std::size_t length_ = 0;
    unsigned symbolsOnly_ = 1;
};

constexpr std::size_t groupKey(std::u16string_view group) noexcept {
    if (group.size() > kMaxGroupLength) {
        return 0;
    }
    GroupKey key;
    for (const char16_t unit : group) {
        key.add(unit);
    }
    return key.key();
}

static_assert(groupKey(u".") == 0b10 && groupKey(u"-") == 0b11 && groupKey(u".-") == 0b110);
static_assert(groupKey(u"") == 0 && groupKey(u".x") == 0 && groupKey(u".......") == 0);

}  // namespace keytalk
