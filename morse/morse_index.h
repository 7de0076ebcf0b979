// Direct-lookup indexes derived at compile time from kMorseTable, so that
// a lookup costs one array access instead of up to 46 comparisons.
// Internal to the core.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "morse/morse_facts.h"
#include "morse/morse_table.h"

namespace keytalk::detail {

inline constexpr std::size_t kAsciiCount = 128;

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
constexpr std::array<std::u16string_view, GroupKey::kCount> makeCharacterByKey() {
    std::array<std::u16string_view, GroupKey::kCount> index{};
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
