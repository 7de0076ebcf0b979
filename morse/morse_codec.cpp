#include "morse/morse_codec.h"

#include <algorithm>
#include <string>

#include "morse/morse_index.h"
#include "morse/morse_table.h"
#include "morse/morse_text_reader.h"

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
    text.reserve(std::min(morse.size() / 2 + 1, 2 * kMaxMorseGroups));

    detail::MorseTextReader reader;
    for (const char16_t unit : morse) {
        reader.read(unit, text);
    }
    reader.endGroup(text);
    return text;
}

}  // namespace keytalk
