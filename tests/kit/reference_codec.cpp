/*
 * Converts text to Morse and back by scanning the table's rows in order for each item. TextToMorse
 * joins what Char2Morse gives for each code unit; MorseToText cuts its input at spaces, looks up
 * the pieces with Morse2Char and puts back the word gaps. Input past the counter's range gives
 * std::nullopt before any output is built.
 */
#include "kit/reference_codec.h"

#include <vector>

#include "morse/morse_table.h"

namespace keytalk::reference {

namespace {

constexpr int kMaxCounter = 32767;  // a 16-bit signed counter

// Keeps empty pieces, since MorseToText counts separators by them: n spaces give n + 1 pieces.
std::vector<std::u16string> splitAtSpaces(std::u16string_view morse) {
    std::vector<std::u16string> pieces;
    if (morse.empty()) {
        return pieces;
    }
    std::u16string piece;
    for (char16_t unit : morse) {
        if (unit == u' ') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += unit;
        }
    }
    pieces.push_back(piece);
    return pieces;
}

}  // namespace

std::u16string Char2Morse(std::u16string_view character) {
    std::u16string folded(character);
    if (folded.size() == 1 && folded[0] >= 97 && folded[0] <= 122) {
        folded[0] = static_cast<char16_t>(folded[0] - 32);
    }
    for (const MorseRow& row : kMorseTable) {
        if (row.character == folded) {
            return std::u16string(row.group);
        }
    }
    // Six spaces stand for an unlisted character, so with the three that TextToMorse adds it takes
    // nine.
    return u"      ";
}

std::u16string Morse2Char(std::u16string_view group) {
    for (const MorseRow& row : kMorseTable) {
        if (row.group == group) {
            return std::u16string(row.character);
        }
    }
    return {};
}

std::optional<std::u16string> TextToMorse(std::u16string_view text) {
    if (text.size() > static_cast<std::size_t>(kMaxCounter)) {
        return std::nullopt;
    }
    std::u16string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        result += Char2Morse(text.substr(i, 1));
        result += u"   ";
    }
    return result;
}

std::optional<std::u16string> MorseToText(std::u16string_view morse) {
    const std::vector<std::u16string> groups = splitAtSpaces(morse);
    // One less than the pieces is the number of spaces, so 32767 spaces pass and 32768 do not.
    if (!groups.empty() && groups.size() - 1 > static_cast<std::size_t>(kMaxCounter)) {
        return std::nullopt;
    }
    // The spaces before a group are the separators since the last non-empty
    // piece: k spaces in a row leave k - 1 empty pieces.
    std::u16string result;
    bool wordBreak = false;
    std::size_t spacesBefore = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) {
            ++spacesBefore;
        }
        if (groups[i].empty()) {
            continue;
        }
        // A break before an unknown group stays pending: in ".-    x -..." the four spaces before
        // x still put a space before B.
        if (spacesBefore >= 4) {
            wordBreak = true;
        }
        spacesBefore = 0;
        const std::u16string character = Morse2Char(groups[i]);
        if (!character.empty()) {
            if (wordBreak && !result.empty()) {
                result += u' ';
            }
            result += character;
            wordBreak = false;
        }
    }
    return result;
}

}  // namespace keytalk::reference
