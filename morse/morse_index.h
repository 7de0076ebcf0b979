// Direct-lookup indexes derived at compile time from kMorseTable, so that
// a lookup costs one array access instead of up to 46 comparisons.
// Internal to the core.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "morse/morse_table.h"

namespace keytalk::detail {

inline constexpr std::size_t kMaxGroupLength = 6;
inline constexpr std::size_t kAsciiCount = 128;

// A run of 1 to 6 symbols as a number: one bit per symbol (dash = 1), the
// first symbol lowest, and a 1 bit above the last to mark the length.
// Distinct runs get distinct keys, all below 2^7, so a small array can be
// indexed by them.
inline constexpr std::size_t kGroupKeyCount = std::size_t{1} << (kMaxGroupLength + 1);

// 0 for anything that is not a run of 1 to 6 dots and dashes. Arithmetic
// rather than a branch per symbol: in real Morse text dots and dashes come
// in no order a processor can predict, and the mispredictions made reading
// Morse text several times slower.
constexpr std::size_t groupKey(std::u16string_view group) noexcept {
    if (group.empty() || group.size() > kMaxGroupLength) {
        return 0;
    }
    std::size_t key = std::size_t{1} << group.size();
    unsigned symbols = 1;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const unsigned dash = group[i] == u'-' ? 1U : 0U;
        const unsigned dot = group[i] == u'.' ? 1U : 0U;
        key |= std::size_t{dash} << i;
        symbols &= dash | dot;
    }
    return symbols != 0 ? key : 0;
}

constexpr char16_t foldCase(char16_t character) noexcept {
    return character >= u'a' && character <= u'z' ? static_cast<char16_t>(character - 32) : character;
}

// Char2Morse for every ASCII code unit, case folding included. Every row's
// character is ASCII, so any other code unit has no row.
constexpr std::array<std::u16string_view, kAsciiCount> makeGroupByAscii() {
    std::array<std::u16string_view, kAsciiCount> index{};
    index.fill(kBlankCode);
    for (std::size_t code = 0; code < kAsciiCount; ++code) {
        const char16_t character = foldCase(static_cast<char16_t>(code));
        for (const MorseRow& row : kMorseTable) {
            if (row.character[0] == character) {
                index[code] = row.group;
                break;
            }
        }
    }
    return index;
}
inline constexpr auto kGroupByAscii = makeGroupByAscii();

// Filled in search order, and a key already taken is kept: first row wins.
constexpr std::array<std::u16string_view, kGroupKeyCount> makeCharacterByKey() {
    std::array<std::u16string_view, kGroupKeyCount> index{};
    index.fill(std::u16string_view{});  // GCC 12 rejects reads of elements that were only value-initialised
    for (const MorseRow& row : kMorseTable) {
        const std::size_t key = groupKey(row.group);
        if (key != 0 && index[key].empty()) {
            index[key] = row.character;
        }
    }
    return index;
}
inline constexpr auto kCharacterByKey = makeCharacterByKey();

inline constexpr std::u16string_view kSpaceCharacter = u" ";

constexpr std::u16string_view groupOf(char16_t character) noexcept {
    return character < kAsciiCount ? kGroupByAscii[character] : kBlankCode;
}

constexpr std::u16string_view characterOf(std::u16string_view group) noexcept {
    if (group == kWordCode) {
        return kSpaceCharacter;
    }
    return kCharacterByKey[groupKey(group)];
}

}  // namespace keytalk::detail
