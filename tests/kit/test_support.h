/*
 * Builds long test inputs by repeating a piece or a space; a count of zero gives an empty string.
 */
#pragma once

#include <cstddef>
#include <string>

namespace keytalk::testing {

inline std::u16string repeat(std::u16string_view piece, std::size_t times) {
    std::u16string result;
    result.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        result += piece;
    }
    return result;
}

inline std::u16string spaces(std::size_t count) { return std::u16string(count, u' '); }

}  // namespace keytalk::testing
