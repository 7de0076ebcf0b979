// How MorseToText reads Morse text, one code unit at a time: where a group
// ends, whether it decodes, and where a word break falls. The whole
// conversion and the one that follows edits read with these same rules.
// Internal to the core.
#pragma once

#include <cstddef>
#include <string_view>

#include "morse/morse_facts.h"
#include "morse/morse_index.h"

namespace keytalk::detail {

class MorseTextReader {
public:
    // Reading from the start of a Morse text.
    MorseTextReader() = default;

    // Reading on from the space right after a group that decoded: a word
    // break may come before the next character, and nothing waits.
    [[nodiscard]] static MorseTextReader afterCharacter() noexcept {
        MorseTextReader reader;
        reader.wroteCharacter_ = true;
        return reader;
    }

    // Reads one unit and appends to `text` the characters it completes
    // (anything with push_back(char16_t)). True when the unit is a space
    // that ends a group which decoded.
    template <class Text>
    bool read(char16_t unit, Text& text) {
        if (unit != u' ') {
            group_.add(unit);
            return false;
        }
        const bool decoded = endGroup(text);
        ++spacesBefore_;
        return decoded;
    }

    // Ends the group being read, as the end of the Morse text does. True
    // when it decoded.
    template <class Text>
    bool endGroup(Text& text) {
        if (group_.length() == 0) {
            return false;
        }
        const std::u16string_view character = kCharacterByKey[group_.key()];
        // An unknown group adds nothing, but a word break carries across it.
        wordBreak_ = wordBreak_ || spacesBefore_ >= kWordBreakSpaces;
        const bool decoded = !character.empty();
        if (decoded) {
            // Spaces before the first character are no word break.
            if (wordBreak_ && wroteCharacter_) {
                text.push_back(u' ');
            }
            text.push_back(character.front());
            wroteCharacter_ = true;
            wordBreak_ = false;
        }
        group_ = GroupKey();
        spacesBefore_ = 0;
        return decoded;
    }

private:
    GroupKey group_;  // the group being read
    // Spaces since the last group, and a word break waiting for the next
    // character that decodes.
    std::size_t spacesBefore_ = 0;
    bool wordBreak_ = false;
    bool wroteCharacter_ = false;
};

// Counts what a reader writes, where only the length matters.
struct WrittenCount {
    std::size_t units = 0;
    void push_back(char16_t /*unit*/) noexcept { ++units; }
};

}  // namespace keytalk::detail
