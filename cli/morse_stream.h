// Morse text that arrives a piece at a time, as listening hears it, turned
// into text as it comes: in the end, all of it is exactly what MorseToText
// makes of the whole, however the pieces were cut, and however long it ran.
#pragma once

#include <string>
#include <string_view>

#include "morse/morse_text_reader.h"

namespace keytalk {

class MorseToTextStream {
public:
    // The text that `morse` completes. A group waits for the space after
    // it, and a word break for the character after it.
    [[nodiscard]] std::u16string add(std::u16string_view morse);
    // The rest, once no more comes; the stream then starts afresh.
    [[nodiscard]] std::u16string finish();

private:
    // MorseToText's own reading, kept from piece to piece; it holds only
    // the group being read and whether a word break waits, so the stream's
    // memory does not grow however long it runs.
    detail::MorseTextReader reader_;
};

}  // namespace keytalk
