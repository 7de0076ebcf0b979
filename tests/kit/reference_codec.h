// A deliberately plain second implementation of the conversions: a linear
// scan over the rows, one piece per group, and the word-gap rule. The fast
// code in morse/ is checked against it; it shares nothing with it but the
// table itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keytalk::reference {

std::u16string Char2Morse(std::u16string_view character);
std::u16string Morse2Char(std::u16string_view group);

// std::nullopt where the fast code must throw ConversionOverflow.
std::optional<std::u16string> TextToMorse(std::u16string_view text);
std::optional<std::u16string> MorseToText(std::u16string_view morse);

}  // namespace keytalk::reference
