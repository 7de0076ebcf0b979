#include "morse/morse_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "morse/morse_index.h"
#include "morse/morse_table.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KEYTALK_HAVE_SSE2 1
#endif

namespace keytalk {

namespace {

std::string withThousands(std::size_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string overflowMessage(ConversionOverflow::Input input, std::size_t size, std::size_t limit) {
    if (input == ConversionOverflow::Input::Text) {
        return "The text is " + withThousands(size) + " characters long; at most " + withThousands(limit) +
               " characters can be converted to Morse code at once.";
    }
    return "The Morse code has " + withThousands(size) + " groups (one more than its spaces); at most " +
           withThousands(limit) + " groups can be converted to text at once.";
}

// ---- Text to Morse ----------------------------------------------------

// The output starts as all spaces, so writing an item only has to put down
// its group: every group fits in one 8-unit store padded with spaces, and
// the terminator is already there.
constexpr std::size_t kItemStore = 8;
using GroupStore = std::array<char16_t, kItemStore>;

static_assert(detail::kMaxGroupLength <= kItemStore && kBlankCode.size() <= kItemStore);

constexpr GroupStore padded(std::u16string_view group) {
    GroupStore store{};
    store.fill(u' ');
    std::copy(group.begin(), group.end(), store.begin());
    return store;
}

// Index kAsciiCount stands for every non-ASCII code unit.
constexpr std::size_t kItemKinds = detail::kAsciiCount + 1;

constexpr auto kGroupStores = [] {
    std::array<GroupStore, kItemKinds> stores{};
    for (std::size_t code = 0; code < detail::kAsciiCount; ++code) {
        stores[code] = padded(detail::groupOf(static_cast<char16_t>(code)));
    }
    stores[detail::kAsciiCount] = padded(kBlankCode);
    return stores;
}();

constexpr auto kItemLengths = [] {
    std::array<std::uint8_t, kItemKinds> lengths{};
    for (std::size_t code = 0; code < detail::kAsciiCount; ++code) {
        lengths[code] = static_cast<std::uint8_t>(detail::groupOf(static_cast<char16_t>(code)).size() +
                                                  kGroupTerminator.size());
    }
    lengths[detail::kAsciiCount] = static_cast<std::uint8_t>(kBlankCode.size() + kGroupTerminator.size());
    return lengths;
}();

constexpr std::size_t itemKind(char16_t character) noexcept {
    return std::min<std::size_t>(character, detail::kAsciiCount);
}

// ---- Morse to text ----------------------------------------------------

// A run of this many spaces between two decoded characters is a word break:
// the terminator alone is three, the item of a space makes eight.
constexpr std::size_t kWordGapSpaces = 4;

// Morse text is read 64 code units at a time as bit masks, one bit a unit,
// so that groups are cut and keyed with bit operations instead of a branch
// per unit.
constexpr std::size_t kBlockUnits = 64;

struct BlockMasks {
    std::uint64_t space = 0;
    std::uint64_t dash = 0;
    std::uint64_t other = 0;  // neither space, dot nor dash
};

BlockMasks classifyBlock(const char16_t* units) noexcept {
    std::uint64_t space = 0;
    std::uint64_t dash = 0;
    std::uint64_t dot = 0;
#ifdef KEYTALK_HAVE_SSE2
    const __m128i spaces = _mm_set1_epi16(static_cast<short>(u' '));
    const __m128i dashes = _mm_set1_epi16(static_cast<short>(u'-'));
    const __m128i dots = _mm_set1_epi16(static_cast<short>(u'.'));
    auto maskOf = [](__m128i low, __m128i high, __m128i wanted) {
        const __m128i bytes = _mm_packs_epi16(_mm_cmpeq_epi16(low, wanted), _mm_cmpeq_epi16(high, wanted));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes)));
    };
    for (std::size_t at = 0; at < kBlockUnits; at += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 8));
        space |= maskOf(low, high, spaces) << at;
        dash |= maskOf(low, high, dashes) << at;
        dot |= maskOf(low, high, dots) << at;
    }
#else
    for (std::size_t at = 0; at < kBlockUnits; ++at) {
        space |= static_cast<std::uint64_t>(units[at] == u' ') << at;
        dash |= static_cast<std::uint64_t>(units[at] == u'-') << at;
        dot |= static_cast<std::uint64_t>(units[at] == u'.') << at;
    }
#endif
    return {space, dash, ~(space | dash | dot)};
}

std::size_t countSpaces(std::u16string_view morse) noexcept {
    std::size_t count = 0;
    std::size_t at = 0;
#ifdef KEYTALK_HAVE_SSE2
    // Each lane counts down by one per match; a lane holds 16 bits, so the
    // lanes are summed before 32,767 rounds can fill them.
    const __m128i spaces = _mm_set1_epi16(static_cast<short>(u' '));
    const __m128i ones = _mm_set1_epi16(1);
    constexpr std::size_t kRoundsPerSum = 32767;
    while (at + 8 <= morse.size()) {
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t round = 0; round < kRoundsPerSum && at + 8 <= morse.size(); ++round, at += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(morse.data() + at));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(units, spaces));
        }
        std::array<std::uint32_t, 4> sums{};
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums.data()), _mm_madd_epi16(lanes, ones));
        count += std::size_t{sums[0]} + sums[1] + sums[2] + sums[3];
    }
#endif
    for (; at < morse.size(); ++at) {
        count += morse[at] == u' ' ? 1U : 0U;
    }
    return count;
}

// Each decoded character of kCharacterByKey as one code unit, 0 for none,
// so that the decoder needs one load per group.
constexpr auto kDecodedByKey = [] {
    std::array<char16_t, detail::kGroupKeyCount> decoded{};
    for (std::size_t key = 0; key < decoded.size(); ++key) {
        const std::u16string_view character = detail::kCharacterByKey[key];
        decoded[key] = character.empty() ? u'\0' : character[0];
    }
    return decoded;
}();

constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

// What reading has to remember from one group to the next.
struct DecodeState {
    char16_t* out;
    std::size_t lastGroupEnd;  // where the previous group ended, known or not
    std::size_t wordBreak;     // 0 or 1: a long run of spaces since the last character
};

// Arithmetic instead of branches: groups of mixed kinds are not predictable,
// and a mispredicted branch costs more than a whole group. Stores one or two
// units at `out` whatever happens, so the output needs two units of slack.
// A word break before the first character is written too; the caller drops it.
inline DecodeState takeGroup(DecodeState state, std::size_t start, std::size_t end, char16_t decoded) noexcept {
    const std::size_t wordBreak = state.wordBreak | static_cast<std::size_t>(start - state.lastGroupEnd >= kWordGapSpaces);
    const auto known = static_cast<std::size_t>(decoded != u'\0');
    char16_t* out = state.out;
    out[0] = u' ';
    out += known & wordBreak;
    out[0] = decoded;
    out += known;
    return {out, end, wordBreak & (known ^ 1U)};
}

// Writes the decoded text of `morse` from `first` on, and returns the end.
// It needs room for half the input's length, plus the slack of takeGroup.
char16_t* decodeMorse(std::u16string_view morse, char16_t* const first) noexcept {
    const std::size_t size = morse.size();
    std::array<char16_t, kBlockUnits> tail{};
    DecodeState state{first, 0, 0};

    std::size_t block = 0;
    while (block < size) {
        const char16_t* units = morse.data() + block;
        if (size - block < kBlockUnits) {
            // Padding with spaces ends the last group and adds only a run at
            // the end, which adds nothing.
            tail.fill(u' ');
            std::copy(units, morse.data() + size, tail.begin());
            units = tail.data();
        }
        const BlockMasks masks = classifyBlock(units);
        const std::uint64_t symbols = ~masks.space;
        // A block starts at the start of the text, after a space, or at the
        // start of a group carried over, so bit 0 counts as after a space.
        std::uint64_t starts = symbols & ((masks.space << 1) | 1U);
        std::uint64_t ends = masks.space & (symbols << 1);
        std::size_t next = block + kBlockUnits;
        if ((symbols >> (kBlockUnits - 1)) != 0) {
            // The last group runs past the block: read it again from its start.
            const auto carried = static_cast<std::size_t>(kBlockUnits - 1 - std::countl_zero(starts));
            starts &= ~(std::uint64_t{1} << carried);
            next = block + carried;
            if (carried == 0) {
                // A whole block without a space is no group of the table.
                std::size_t end = block;
                while (end < size && morse[end] != u' ') {
                    ++end;
                }
                state = takeGroup(state, block, end, u'\0');
                next = end;
            }
        }
        while (starts != 0) {
            const auto start = static_cast<std::size_t>(std::countr_zero(starts));
            const auto end = static_cast<std::size_t>(std::countr_zero(ends));
            starts &= starts - 1;
            ends &= ends - 1;
            const std::size_t length = end - start;
            const std::uint64_t inGroup = ~(kAllBits << length);
            const std::uint64_t key = (std::uint64_t{1} << length) | ((masks.dash >> start) & inGroup);
            const bool isGroup = ((masks.other >> start) & inGroup) == 0 && key < detail::kGroupKeyCount;
            state = takeGroup(state, block + start, block + end, kDecodedByKey[isGroup ? key : 0]);
        }
        block = next;
    }
    return state.out;
}

}  // namespace

ConversionOverflow::ConversionOverflow(Input input, std::size_t size, std::size_t limit)
    : std::length_error(overflowMessage(input, size, limit)), input_(input), size_(size), limit_(limit) {}

std::u16string TextToMorse(std::u16string_view text) {
    if (text.size() > kMaxTextLength) {
        throw ConversionOverflow(ConversionOverflow::Input::Text, text.size(), kMaxTextLength);
    }
    std::size_t length = 0;
    for (char16_t character : text) {
        length += kItemLengths[itemKind(character)];
    }
    // The slack lets the last group be written with the same full store.
    std::u16string morse(length + kItemStore, u' ');
    char16_t* out = morse.data();
    for (char16_t character : text) {
        const std::size_t kind = itemKind(character);
        std::memcpy(out, kGroupStores[kind].data(), sizeof(GroupStore));
        out += kItemLengths[kind];
    }
    morse.resize(length);
    return morse;
}

std::size_t countMorseGroups(std::u16string_view morse) noexcept {
    return morse.empty() ? 0 : countSpaces(morse) + 1;
}

std::u16string MorseToText(std::u16string_view morse) {
    const std::size_t groups = countMorseGroups(morse);
    if (groups > kMaxMorseGroups) {
        throw ConversionOverflow(ConversionOverflow::Input::Morse, groups, kMaxMorseGroups);
    }
    // A decoded character takes at least a symbol and a separator, a word
    // break at least three more spaces, so the text is at most half as long.
    constexpr std::size_t kSlack = 2;
    std::u16string text(morse.size() / 2 + 1 + kSlack, u'\0');
    const char16_t* const end = decodeMorse(morse, text.data());
    text.resize(static_cast<std::size_t>(end - text.data()));
    if (!text.empty() && text.front() == u' ') {
        text.erase(0, 1);  // a run of spaces before the first character is no word break
    }
    return text;
}

}  // namespace keytalk
