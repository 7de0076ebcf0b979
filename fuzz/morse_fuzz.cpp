// Feeds arbitrary UTF-16 to both conversions and checks what must hold for
// every input, not only for the cases someone thought of.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/reference_codec.h"
#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace {

using keytalk::ConversionOverflow;

// The reference is slow by design; it is compared on short inputs only, so
// that the fuzzer keeps its pace. The invariants below hold for every length.
constexpr std::size_t kReferenceUpTo = 64;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// Two bytes 0xFF first ask for the rest to be repeated up to near the
// limits, which the fuzzer would rarely reach by growing inputs on its own.
// Such runs take a thousand times as long as the others, so they must stay
// rare: only inputs whose bytes also sum to a multiple of kStretchSumModulus
// are stretched, and most mutations of one that is lose that property.
constexpr unsigned kStretchSumModulus = 64;

bool asksForStretch(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xFF) {
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    return sum % kStretchSumModulus == 0;
}

std::u16string unitsOf(const std::uint8_t* data, std::size_t size) {
    const bool stretch = asksForStretch(data, size);
    std::size_t target = 0;
    if (stretch) {
        // Lengths from 3 below to 3 above each limit, in units.
        const auto offset = static_cast<std::size_t>(data[2] % 7);
        target = (data[2] & 0x80) ? keytalk::kMaxMorseGroups - 3 + offset : keytalk::kMaxTextLength - 3 + offset;
        data += 3;
        size -= 3;
    }
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    if (stretch && !units.empty()) {
        std::u16string longer;
        while (longer.size() < target) {
            longer += units;
        }
        longer.resize(target);
        units = longer;
    }
    return units;
}

char16_t folded(char16_t unit) { return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit; }

bool hasRow(char16_t unit) {
    return std::any_of(keytalk::kMorseTable.begin(), keytalk::kMorseTable.end() - 1,
                       [unit](const keytalk::MorseRow& row) { return row.character[0] == unit; });
}

// What the Morse text of `text` must read back as: its table characters,
// upper-cased, "(" as ")", and one space where anything else stood between two.
std::u16string expectedReadBack(const std::u16string& text) {
    std::u16string expected;
    bool gap = false;
    for (char16_t unit : text) {
        const char16_t upper = folded(unit);
        if (!hasRow(upper)) {
            gap = true;
            continue;
        }
        if (gap && !expected.empty()) {
            expected += u' ';
        }
        expected += upper == u'(' ? u')' : upper;
        gap = false;
    }
    return expected;
}

void checkTextToMorse(const std::u16string& text) {
    std::u16string morse;
    try {
        morse = keytalk::TextToMorse(text);
    } catch (const ConversionOverflow& overflow) {
        check(text.size() > keytalk::kMaxTextLength, "TextToMorse overflowed below the limit");
        check(overflow.size() == text.size(), "overflow reports the text's length");
        return;
    }
    check(text.size() <= keytalk::kMaxTextLength, "TextToMorse accepted a text over the limit");
    check(morse.find_first_not_of(u".- ") == std::u16string::npos, "Morse text holds only dots, dashes, spaces");
    std::size_t length = 0;
    for (char16_t unit : text) {
        length += keytalk::Char2Morse(unit).size() + keytalk::kGroupTerminator.size();
    }
    check(morse.size() == length, "Morse text is its groups plus three spaces a character");
    if (text.size() <= kReferenceUpTo) {
        check(keytalk::reference::TextToMorse(text) == morse, "TextToMorse agrees with the reference");
    }

    if (keytalk::countMorseGroups(morse) <= keytalk::kMaxMorseGroups) {
        check(keytalk::MorseToText(morse) == expectedReadBack(text), "Morse text reads back as expected");
    }
}

void checkMorseToText(const std::u16string& morse) {
    const auto spaces = static_cast<std::size_t>(std::count(morse.begin(), morse.end(), u' '));
    const std::size_t groups = morse.empty() ? 0 : spaces + 1;
    std::u16string text;
    try {
        text = keytalk::MorseToText(morse);
    } catch (const ConversionOverflow& overflow) {
        check(groups > keytalk::kMaxMorseGroups, "MorseToText overflowed below the limit");
        check(overflow.size() == groups, "overflow reports the number of groups");
        return;
    }
    check(groups <= keytalk::kMaxMorseGroups, "MorseToText accepted too many groups");
    if (morse.size() <= kReferenceUpTo) {
        check(keytalk::reference::MorseToText(morse) == text, "MorseToText agrees with the reference");
    }
    check(text.empty() || (text.front() != u' ' && text.back() != u' '), "no space at either end");
    check(text.find(u"  ") == std::u16string::npos, "never two spaces in a row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string units = unitsOf(data, size);
    checkTextToMorse(units);
    checkMorseToText(units);
    return 0;
}
