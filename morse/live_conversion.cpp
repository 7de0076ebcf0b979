#include "morse/live_conversion.h"

#include <algorithm>
#include <iterator>

#include "morse/morse_codec.h"
#include "morse/morse_index.h"
#include "morse/morse_text_reader.h"

namespace keytalk {

namespace {

std::size_t commonPrefix(std::u16string_view a, std::u16string_view b) noexcept {
    const std::size_t shorter = std::min(a.size(), b.size());
    return static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shorter), b.begin()).first - a.begin());
}

std::size_t commonSuffix(std::u16string_view a, std::u16string_view b) noexcept {
    const std::size_t shorter = std::min(a.size(), b.size());
    return static_cast<std::size_t>(
        std::mismatch(a.rbegin(), a.rbegin() + static_cast<std::ptrdiff_t>(shorter), b.rbegin()).first - a.rbegin());
}

// `old` at `position` gives way to `text`, less what the two share at
// either end: text that stays is not touched, and neither is a caret in it.
TargetPatch narrowed(std::size_t position, std::u16string_view old, std::u16string text) {
    const SourceEdit edit = findEdit(old, text);
    text.erase(edit.position + edit.added);
    text.erase(0, edit.position);
    return {position + edit.position, edit.removed, std::move(text)};
}

std::u16string readMorse(std::u16string_view morse, bool afterCharacter) {
    std::u16string text;
    detail::MorseTextReader reader =
        afterCharacter ? detail::MorseTextReader::afterCharacter() : detail::MorseTextReader();
    for (const char16_t unit : morse) {
        reader.read(unit, text);
    }
    reader.endGroup(text);
    return text;
}

}  // namespace

SourceEdit findEdit(std::u16string_view before, std::u16string_view after, std::size_t reportedAt) noexcept {
    const std::size_t prefix = std::min(commonPrefix(before, after), reportedAt);
    const std::size_t suffix = commonSuffix(before.substr(prefix), after.substr(prefix));
    return {prefix, before.size() - prefix - suffix, after.size() - prefix - suffix};
}

TargetPatch patchTextToMorse(std::u16string_view before, std::u16string_view after, const SourceEdit& edit) {
    if (after.size() > kMaxTextLength) {
        throw ConversionOverflow(ConversionOverflow::Input::Text, after.size(), kMaxTextLength);
    }
    // Every character has an item of its own, so the items before the edit
    // stay where they are.
    std::size_t position = 0;
    for (const char16_t character : before.substr(0, edit.position)) {
        position += detail::groupOf(character).size() + kGroupTerminator.size();
    }
    const std::u16string old = TextToMorse(before.substr(edit.position, edit.removed));
    return narrowed(position, old, TextToMorse(after.substr(edit.position, edit.added)));
}

TargetPatch patchMorseToText(std::u16string_view before, std::u16string_view after, const SourceEdit& edit) {
    const std::size_t groups = countMorseGroups(after);
    if (groups > kMaxMorseGroups) {
        throw ConversionOverflow(ConversionOverflow::Input::Morse, groups, kMaxMorseGroups, decodedLength(after));
    }
    // A decoded group that ends before the edit, with a space between, reads
    // the same afterwards and leaves the reader in a known state; so does one
    // that starts after the edit, and everything after it reads the same.
    // Between the two, the edit may join, split or reshape groups and move
    // word breaks, so that stretch is read again.
    const std::size_t editEnd = edit.position + edit.removed;
    std::size_t from = 0;     // where reading again starts
    std::size_t written = 0;  // what the text holds up to there
    bool afterCharacter = false;
    std::size_t to = before.size();  // where it ends, in `before`

    detail::MorseTextReader reader;
    detail::WrittenCount count;
    std::size_t groupStart = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const char16_t unit = before[i];
        if (unit != u' ' && (i == 0 || before[i - 1] == u' ')) {
            groupStart = i;
        }
        if (!reader.read(unit, count)) {
            continue;
        }
        if (groupStart > editEnd) {
            to = i;
            break;
        }
        if (i < edit.position) {
            from = i;
            written = count.units;
            afterCharacter = true;
        }
    }
    const std::size_t afterTo = to - edit.removed + edit.added;
    const std::u16string old = readMorse(before.substr(from, to - from), afterCharacter);
    return narrowed(written, old, readMorse(after.substr(from, afterTo - from), afterCharacter));
}

}  // namespace keytalk
