#include "morse/morse_codec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "morse/morse_index.h"
#include "morse/morse_table.h"

namespace keytalk {

namespace {

std::string withThousands(std::size_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string overflowMessage(ConversionOverflow::Input input, std::size_t size, std::size_t limit) {
    if (input == ConversionOverflow::Input::Text) {
        return "The text is " + withThousands(size) + " characters long; at most " + withThousands(limit) +
               " characters can be converted to Morse code at once.";
    }
    return "The Morse code has " + withThousands(size) + " groups (one more than its spaces); at most " +
           withThousands(limit) + " groups can be converted to text at once.";
}

// A character's whole item, group and terminator, padded so that every item
// can be written with one fixed-size copy.
struct Item {
    static constexpr std::size_t kCapacity = 16;
    std::array<char16_t, kCapacity> units{};
    std::size_t length = 0;
};

constexpr Item makeItem(std::u16string_view group) {
    Item item;
    for (char16_t unit : group) {
        item.units[item.length++] = unit;
    }
    for (char16_t unit : kGroupTerminator) {
        item.units[item.length++] = unit;
    }
    return item;
}

// Index kAsciiCount holds the item of every non-ASCII code unit.
constexpr auto kItems = [] {
    std::array<Item, detail::kAsciiCount + 1> items{};
    for (std::size_t code = 0; code < detail::kAsciiCount; ++code) {
        items[code] = makeItem(detail::groupOf(static_cast<char16_t>(code)));
    }
    items[detail::kAsciiCount] = makeItem(kBlankCode);
    return items;
}();

static_assert(kBlankCode.size() + kGroupTerminator.size() <= Item::kCapacity);

constexpr const Item& itemOf(char16_t character) noexcept {
    return kItems[std::min<std::size_t>(character, detail::kAsciiCount)];
}

// Each decoded character of an entry in kCharacterByKey, or 0 for none.
constexpr auto kDecodedByKey = [] {
    std::array<char16_t, detail::kGroupKeyCount> decoded{};
    for (std::size_t key = 0; key < decoded.size(); ++key) {
        const std::u16string_view character = detail::kCharacterByKey[key];
        decoded[key] = character.empty() ? u'\0' : character[0];
    }
    return decoded;
}();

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
    std::size_t length = 0;
    for (char16_t character : text) {
        length += itemOf(character).length;
    }
    // The slack lets the last item be written with the same full-width copy.
    std::u16string morse(length + Item::kCapacity, u' ');
    char16_t* out = morse.data();
    for (char16_t character : text) {
        const Item& item = itemOf(character);
        std::memcpy(out, item.units.data(), sizeof(item.units));
        out += item.length;
    }
    morse.resize(length);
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
    // A decoded character takes at least a symbol and a separator, a word
    // break at least three more spaces, so the text is at most half as long.
    std::u16string text(morse.size() / 2 + 1, u'\0');
    char16_t* const first = text.data();
    char16_t* out = first;

    const char16_t* in = morse.data();
    const char16_t* const end = in + morse.size();
    bool wordBreak = false;
    while (in != end) {
        const char16_t* const runStart = in;
        while (in != end && *in == u' ') {
            ++in;
        }
        if (static_cast<std::size_t>(in - runStart) >= kWordGapSpaces) {
            wordBreak = true;
        }
        if (in == end) {
            break;
        }
        const char16_t* const groupStart = in;
        std::size_t key = 1;
        bool symbols = true;
        while (in != end && *in != u' ') {
            symbols = symbols && (*in == u'.' || *in == u'-');
            key = detail::appendSymbol(key, *in) & (detail::kGroupKeyCount - 1);
            ++in;
        }
        const bool known = symbols && static_cast<std::size_t>(in - groupStart) <= detail::kMaxGroupLength;
        const char16_t decoded = known ? kDecodedByKey[key] : u'\0';
        if (decoded != u'\0') {
            if (wordBreak && out != first) {
                *out++ = u' ';
            }
            *out++ = decoded;
            wordBreak = false;
        }
    }
    text.resize(static_cast<std::size_t>(out - first));
    return text;
}

}  // namespace keytalk
