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
    text.reserve(std::min(morse.size() / 2 + 1, 2 * kMaxMorseGroups));

    // The group being read, keyed as the index keys it: a bit per symbol,
    // set for a dash, the first symbol lowest.
    std::size_t dashes = 0;
    std::size_t length = 0;
    unsigned symbolsOnly = 1;
    // Spaces since the last group, and a word break waiting for the next
    // character that decodes.
    std::size_t spacesBefore = 0;
    bool wordBreak = false;

    const auto endGroup = [&] {
        if (length == 0) {
            return;
        }
        const bool isGroup = symbolsOnly != 0 && length <= detail::kMaxGroupLength;
        const std::u16string_view character =
            detail::kCharacterByKey[isGroup ? (dashes | (std::size_t{1} << length)) : 0];
        wordBreak = wordBreak || spacesBefore >= kWordGapSpaces;
        if (!character.empty()) {
            // Spaces before the first character are no word break.
            if (wordBreak && !text.empty()) {
                text.push_back(u' ');
            }
            text.push_back(character.front());
            wordBreak = false;
        }
        dashes = 0;
        length = 0;
        symbolsOnly = 1;
        spacesBefore = 0;
    };

    for (const char16_t unit : morse) {
        if (unit == u' ') {
            endGroup();
            ++spacesBefore;
            continue;
        }
        // Arithmetic rather than a branch per symbol: dots and dashes come
        // in no order a processor can predict.
        const unsigned dash = unit == u'-' ? 1U : 0U;
        const unsigned dot = unit == u'.' ? 1U : 0U;
        dashes |= std::size_t{dash} << std::min(length, detail::kMaxGroupLength);
        symbolsOnly &= dash | dot;
        ++length;
    }
    endGroup();
    return text;
}

}  // namespace keytalk
