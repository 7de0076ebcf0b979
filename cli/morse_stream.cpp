/*
 * Passes units singly to one reader that outlives each call.
 */
#include "cli/morse_stream.h"

namespace keytalk {

std::u16string MorseToTextStream::add(std::u16string_view morse) {
    std::u16string text;
    for (const char16_t unit : morse) {
        reader_.read(unit, text);
    }
    return text;
}

std::u16string MorseToTextStream::finish() {
    std::u16string text;
    // Comes before the reset, which would drop a group no space has closed.
    reader_.endGroup(text);
    reader_ = {};
    return text;
}

}  // namespace keytalk
