#include "morse/morse_codec.h"

#include <algorithm>
#include <string>

#include "morse/morse_index.h"
#include "morse/morse_table.h"

namespace keytalk {

namespace {

std::string withThousands(std::size_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string overflowMessage(ConversionOverflow::Input input, std::size_t size, std::size_t limit) {
    if (input == ConversionOverflow::Input::Text) {
        return "The text is " + withThousands(size) + " characters long; at most " + withThousands(limit) +
               " characters can be converted to Morse code at once.";
    }
    return "The Morse code has " + withThousands(size) + " groups; at most " + withThousands(limit) +
           " can be converted to text at once.";
}

// A run of this many spaces between two decoded characters is a word break:
// the terminator alone is three, the item of a space makes eight.
constexpr std::size_t kWordGapSpaces = 4;

}  // namespace

ConversionOverflow::ConversionOverflow(Input input, std::size_t size, std::size_t limit)
    : std::length_error(overflowMessage(input, size, limit)), input_(input), size_(size), limit_(limit) {}

std::u16string TextToMorse(std::u16string_view text) {
    if (text.size() > kMaxTextLength) {
        throw ConversionOverflow(ConversionOverflow::Input::Text, text.size(), kMaxTextLength);
    }
    std::u16string morse;
    morse.reserve(text.size() * (kBlankCode.size() + kGroupTerminator.size()));
    for (const char16_t character : text) {
        morse += detail::groupOf(character);
        morse += kGroupTerminator;
    }
    return morse;
}

std::size_t countMorseGroups(std::u16string_view morse) noexcept {
    if (morse.empty()) {
        return 0;
    }
    return static_cast<std::size_t>(std::count(morse.begin(), morse.end(), u' ')) + 1;
}

std::u16string MorseToText(std::u16string_view morse) {
    const std::size_t groups = countMorseGroups(morse);
    if (groups > kMaxMorseGroups) {
        throw ConversionOverflow(ConversionOverflow::Input::Morse, groups, kMaxMorseGroups);
    }
    std::u16string text;
    std::size_t spacesBefore = 0;  // since the last group
    bool wordBreak = false;        // waits for the next character that decodes
    std::size_t at = 0;
    while (at < morse.size()) {
        if (morse[at] == u' ') {
            ++spacesBefore;
            ++at;
            continue;
        }
        const std::size_t end = std::min(morse.find(u' ', at), morse.size());
        const std::u16string_view character = detail::characterOf(morse.substr(at, end - at));
        wordBreak = wordBreak || spacesBefore >= kWordGapSpaces;
        spacesBefore = 0;
        if (!character.empty()) {
            // Spaces before the first character are no word break.
            if (wordBreak && !text.empty()) {
                text += u' ';
            }
            text += character;
            wordBreak = false;
        }
        at = end;
    }
    return text;
}

}  // namespace keytalk
