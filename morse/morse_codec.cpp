/*
 * Converts whole texts in both directions, refusing input over its limit before building output.
 * Writing looks up each character by itself; reading feeds units in order to a MorseTextReader,
 * which carries state from group to group. The reader can write to a string or just count, so a
 * reported length follows the same rules as the text.
 */
#include "morse/morse_codec.h"

#include <algorithm>
#include <string>

#include "morse/morse_index.h"
#include "morse/morse_table.h"
#include "morse/morse_text_reader.h"

namespace keytalk {

namespace {

// For developers only: the user's words are the window's, made from the
// kind and the numbers.
const char* whatOf(ConversionOverflow::Input input) {
    return input == ConversionOverflow::Input::Text ? "text too long to convert to Morse code"
                                                    : "Morse text of too many groups to convert";
}

}  // namespace

ConversionOverflow::ConversionOverflow(Input input, std::size_t size, std::size_t limit,
                                       std::optional<std::size_t> textLength)
    : std::length_error(whatOf(input)), input_(input), size_(size), limit_(limit), textLength_(textLength) {}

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
    // Empty groups count too: ".-   -..." has three spaces, so four groups, two of them empty.
    return static_cast<std::size_t>(std::count(morse.begin(), morse.end(), u' ')) + 1;
}

std::size_t decodedLength(std::u16string_view morse) noexcept {
    detail::MorseTextReader reader;
    detail::WrittenCount written;
    for (const char16_t unit : morse) {
        reader.read(unit, written);
    }
    // No space need follow the last group, so the end of the input has to close it.
    reader.endGroup(written);
    return written.units;
}

std::u16string MorseToText(std::u16string_view morse) {
    const std::size_t groups = countMorseGroups(morse);
    if (groups > kMaxMorseGroups) {
        throw ConversionOverflow(ConversionOverflow::Input::Morse, groups, kMaxMorseGroups, decodedLength(morse));
    }
    std::u16string text;
    // The shortest decoded group, one symbol and its space, takes two units: ". -" reserves 3 / 2
    // + 1 = 2. The other bound allows each group a character and a word break.
    text.reserve(std::min(morse.size() / 2 + 1, 2 * kMaxMorseGroups));

    detail::MorseTextReader reader;
    for (const char16_t unit : morse) {
        reader.read(unit, text);
    }
    reader.endGroup(text);
    return text;
}

}  // namespace keytalk
