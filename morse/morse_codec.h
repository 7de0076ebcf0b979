// Whole-text conversions between plain text and Morse text.
//
// Morse text as written: every character's group followed by three spaces.
// Morse text as read: groups separated by single spaces; a run of four or
// more spaces between two decoded characters stands for one word break.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keytalk {

// The most one conversion takes. The limits are part of Keytalk's Morse
// text format, kept so that every Keytalk reads and refuses the same texts.
inline constexpr std::size_t kMaxTextLength = 32767;
inline constexpr std::size_t kMaxMorseGroups = 32768;

inline constexpr std::u16string_view kGroupTerminator = u"   ";

// Thrown before any output exists when an input passes its limit. It holds
// the kind and the numbers; the window words them for the user.
class ConversionOverflow : public std::length_error {
public:
    enum class Input { Text, Morse };

    ConversionOverflow(Input input, std::size_t size, std::size_t limit,
                       std::optional<std::size_t> textLength = std::nullopt);

    [[nodiscard]] Input input() const noexcept { return input_; }
    // Characters of a text, or groups of a Morse text.
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::size_t limit() const noexcept { return limit_; }
    // For a Morse text, the characters of text it reads as, where the
    // thrower read it whole; a user knows a text by its length, not by its
    // spaces.
    [[nodiscard]] std::optional<std::size_t> textLength() const noexcept { return textLength_; }

private:
    Input input_;
    std::size_t size_;
    std::size_t limit_;
    std::optional<std::size_t> textLength_;
};

// One item per character: Char2Morse's group, then kGroupTerminator.
// Throws ConversionOverflow for more than kMaxTextLength characters.
[[nodiscard]] std::u16string TextToMorse(std::u16string_view text);

// Splits at every U+0020 and decodes each group with Morse2Char; unknown and
// empty groups add nothing, and four or more spaces before a decoded
// character give one space. Throws ConversionOverflow for more than
// kMaxMorseGroups groups (a non-empty Morse text has one more group than
// it has spaces).
[[nodiscard]] std::u16string MorseToText(std::u16string_view morse);

// The number of groups MorseToText splits `morse` into.
[[nodiscard]] std::size_t countMorseGroups(std::u16string_view morse) noexcept;

// The length of the text MorseToText makes of `morse`, whatever its number
// of groups.
[[nodiscard]] std::size_t decodedLength(std::u16string_view morse) noexcept;

}  // namespace keytalk
