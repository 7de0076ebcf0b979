// Morse text that arrives a piece at a time, as listening hears it, turned
// into text as it comes: in the end, all of it is exactly what MorseToText
// makes of the whole, however the pieces were cut, and however long it ran.
#pragma once

#include <string>
#include <string_view>

namespace keytalk {

class MorseToTextStream {
public:
    // The text that `morse` completes. A group is held back until the space
    // after it, and a word break until the character after it.
    [[nodiscard]] std::u16string add(std::u16string_view morse);
    // The rest, once no more comes; the stream then starts afresh.
    [[nodiscard]] std::u16string finish();

private:
    // The last group that gave a character (already handed out), which
    // lets MorseToText see whether a word break follows it; empty before
    // the first.
    std::u16string anchor_;
    // What came after the anchor and is still open: at most a word break
    // still to be written, the spaces after the last group, and a group
    // not yet ended.
    std::u16string held_;
};

}  // namespace keytalk
