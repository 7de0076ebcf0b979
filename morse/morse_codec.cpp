#include "morse/morse_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "morse/morse_index.h"
#include "morse/morse_table.h"

#if !defined(KEYTALK_PORTABLE) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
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

constexpr std::array<GroupStore, kItemKinds> makeGroupStores() {
    std::array<GroupStore, kItemKinds> stores{};
    for (std::size_t code = 0; code < detail::kAsciiCount; ++code) {
        stores[code] = padded(detail::groupOf(static_cast<char16_t>(code)));
    }
    stores[detail::kAsciiCount] = padded(kBlankCode);
    return stores;
}
constexpr auto kGroupStores = makeGroupStores();

constexpr std::array<std::uint8_t, kItemKinds> makeItemLengths() {
    std::array<std::uint8_t, kItemKinds> lengths{};
    for (std::size_t code = 0; code < detail::kAsciiCount; ++code) {
        lengths[code] =
            static_cast<std::uint8_t>(detail::groupOf(static_cast<char16_t>(code)).size() + kGroupTerminator.size());
    }
    lengths[detail::kAsciiCount] = static_cast<std::uint8_t>(kBlankCode.size() + kGroupTerminator.size());
    return lengths;
}
constexpr auto kItemLengths = makeItemLengths();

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
constexpr std::uint64_t kAllUnits = ~std::uint64_t{0};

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
    // Packing to bytes first halves the compares. Saturation turns every
    // unit above 0xFF into 0xFF or 0x00, neither of them a space, dot or dash.
    const __m128i spaces = _mm_set1_epi8(static_cast<char>(u' '));
    const __m128i dashes = _mm_set1_epi8(static_cast<char>(u'-'));
    const __m128i dots = _mm_set1_epi8(static_cast<char>(u'.'));
    auto maskOf = [](__m128i bytes, __m128i wanted) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
    };
    for (std::size_t at = 0; at < kBlockUnits; at += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 8));
        const __m128i bytes = _mm_packus_epi16(low, high);
        space |= maskOf(bytes, spaces) << at;
        dash |= maskOf(bytes, dashes) << at;
        dot |= maskOf(bytes, dots) << at;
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

// What one group writes, by its key and by whether a word break comes
// before it: up to two code units laid out as they go into memory (low 32
// bits) and how many of them count (the bits above). A group that is no
// character writes nothing, word break or not.
constexpr std::size_t kUnitsShift = 32;

constexpr std::uint64_t unitsInMemoryOrder(char16_t first, char16_t second) {
    if constexpr (std::endian::native == std::endian::little) {
        return first | (std::uint64_t{second} << 16);
    } else {
        return (std::uint64_t{first} << 16) | second;
    }
}

constexpr std::array<std::uint64_t, 2 * detail::kGroupKeyCount> makeOutputByKey() {
    std::array<std::uint64_t, 2 * detail::kGroupKeyCount> output{};
    for (std::size_t key = 0; key < detail::kGroupKeyCount; ++key) {
        const std::u16string_view character = detail::kCharacterByKey[key];
        if (character.empty()) {
            continue;
        }
        output[key] = unitsInMemoryOrder(character[0], u'\0') | (std::uint64_t{1} << kUnitsShift);
        output[detail::kGroupKeyCount + key] =
            unitsInMemoryOrder(u' ', character[0]) | (std::uint64_t{2} << kUnitsShift);
    }
    return output;
}
constexpr auto kOutputByKey = makeOutputByKey();

// 1 where a key is no character, so a pending word break stays pending.
constexpr std::array<std::uint8_t, detail::kGroupKeyCount> makeNoCharacterByKey() {
    std::array<std::uint8_t, detail::kGroupKeyCount> none{};
    for (std::size_t key = 0; key < detail::kGroupKeyCount; ++key) {
        none[key] = detail::kCharacterByKey[key].empty() ? 1 : 0;
    }
    return none;
}
constexpr auto kNoCharacterByKey = makeNoCharacterByKey();

// The key "------" has no row, so every key too long to be a group can be
// clamped onto it.
constexpr std::uint64_t kNoGroupKey = detail::kGroupKeyCount - 1;
static_assert(detail::kCharacterByKey[kNoGroupKey].empty());

// The index of the lowest set bit of a value known not to be zero, without
// the test for zero that std::countr_zero must make.
inline std::uint64_t lowestBit(std::uint64_t bits) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(bits));
#else
    return static_cast<unsigned>(std::countr_zero(bits));
#endif
}

// The groups of one block, as bit masks over its units.
struct BlockGroups {
    std::uint64_t starts;      // first unit of each group
    std::uint64_t ends;        // the space just after each group
    std::uint64_t afterBreak;  // starts that follow a run of at least kWordGapSpaces spaces
};

// Decodes the groups of one block. Arithmetic instead of branches: groups
// of mixed kinds are not predictable, and a mispredicted branch costs more
// than a whole group. Each group stores two units at `out` whatever happens,
// so the output needs two units of slack. A word break before the first
// character is written too; the caller drops it.
template <bool kMayHoldOthers>
char16_t* readGroups(char16_t* out, std::uint64_t& wordBreak, const BlockMasks& masks, BlockGroups groups) noexcept {
    // The end bit of each group sits just above its dashes, marking the
    // group's length in its key.
    const std::uint64_t keyBits = masks.dash | groups.ends;
    std::uint64_t pending = wordBreak;
    while (groups.starts != 0) {
        const std::uint64_t start = lowestBit(groups.starts);
        groups.starts &= groups.starts - 1;
        const std::uint64_t endBit = groups.ends & (0 - groups.ends);  // every start has its end in the block
        groups.ends ^= endBit;
        const std::uint64_t upToEnd = 2 * endBit - 1;
        std::uint64_t key = (keyBits & upToEnd) >> start;
        if constexpr (kMayHoldOthers) {
            key = ((masks.other & upToEnd) >> start) == 0 ? key : 0;
        }
        key = std::min(key, kNoGroupKey);
        pending |= (groups.afterBreak >> start) & 1U;

        const std::uint64_t output = kOutputByKey[(pending * detail::kGroupKeyCount) | key];
        const auto units = static_cast<std::uint32_t>(output);
        std::memcpy(out, &units, sizeof(units));
        out += output >> kUnitsShift;
        // From the key alone, so that the next group need not wait for the
        // load above.
        pending &= kNoCharacterByKey[key];
    }
    wordBreak = pending;
    return out;
}

constexpr unsigned countBits(std::uint64_t bits) noexcept {
    // Without a popcount instruction in the baseline instruction set,
    // std::popcount may become a library call; this stays inline.
    bits -= (bits >> 1) & 0x5555555555555555U;
    bits = (bits & 0x3333333333333333U) + ((bits >> 2) & 0x3333333333333333U);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FU;
    return static_cast<unsigned>((bits * 0x0101010101010101U) >> 56);
}

// Bit i set where units i - 1 to i - 4 are all spaces; `before` holds the
// four units ahead of the block, bit 3 the nearest.
constexpr std::uint64_t afterFourSpaces(std::uint64_t space, std::uint64_t before) noexcept {
    static_assert(kWordGapSpaces == 4);
    std::uint64_t all = kAllUnits;
    for (std::uint64_t distance = 1; distance <= kWordGapSpaces; ++distance) {
        all &= (space << distance) | (before >> (kWordGapSpaces - distance));
    }
    return all;
}

// The four units ahead of a block that starts `shift` units after this one.
constexpr std::uint64_t spacesBefore(std::uint64_t space, std::uint64_t before, std::uint64_t shift) noexcept {
    constexpr std::uint64_t kFour = (1U << kWordGapSpaces) - 1;
    if (shift >= kWordGapSpaces) {
        return (space >> (shift - kWordGapSpaces)) & kFour;
    }
    return (((space << kWordGapSpaces) | before) >> shift) & kFour;
}

struct Decoded {
    char16_t* end;  // of the text written
    bool overflow;  // more groups than a conversion takes; the text is void
};

// Writes the decoded text of `morse` from `first` on. It needs room for
// half the input's length, and never more than two units a group, plus the
// slack of readGroups. Counts the spaces as it goes, and stops as soon as
// there are too many groups.
Decoded decodeMorse(std::u16string_view morse, char16_t* const first) noexcept {
    const std::size_t size = morse.size();
    std::array<char16_t, kBlockUnits> tail{};
    char16_t* out = first;
    std::uint64_t wordBreak = 0;
    std::uint64_t before = 0;  // the text starts with no spaces ahead of it
    std::size_t spaces = 0;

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
        BlockGroups groups{symbols & ((masks.space << 1) | 1U), masks.space & (symbols << 1), 0};
        groups.afterBreak = groups.starts & afterFourSpaces(masks.space, before);
        std::size_t next = block + kBlockUnits;
        if ((symbols >> (kBlockUnits - 1)) != 0) {
            // The last group runs past the block: read it again from its start.
            // Its start is a bit of `starts`, so `starts` is not zero here.
            const auto carried = static_cast<std::size_t>(kBlockUnits - 1 - std::countl_zero(groups.starts));
            // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
            groups.starts &= ~(std::uint64_t{1} << carried);
            next = block + carried;
            if (carried == 0) {
                // A whole block without a space is no group of the table, but
                // it ends a run of spaces.
                wordBreak |= groups.afterBreak & 1U;
                groups.starts = 0;
                std::size_t end = block;
                while (end < size && morse[end] != u' ') {
                    ++end;
                }
                next = end;
            }
        }
        // What the next block reads again is a group, with no space in it;
        // the padding of the last block is not input.
        const std::size_t real = std::min(size - block, kBlockUnits);
        spaces += countBits(real == kBlockUnits ? masks.space : masks.space & ((std::uint64_t{1} << real) - 1));
        if (spaces >= kMaxMorseGroups) {
            return {out, true};
        }
        out = masks.other == 0 ? readGroups<false>(out, wordBreak, masks, groups)
                               : readGroups<true>(out, wordBreak, masks, groups);
        // Past a long group the four units ahead are all symbols.
        before = next - block > kBlockUnits ? 0 : spacesBefore(masks.space, before, next - block);
        block = next;
    }
    return {out, false};
}

}  // namespace

ConversionOverflow::ConversionOverflow(Input input, std::size_t size, std::size_t limit)
    : std::length_error(overflowMessage(input, size, limit)), input_(input), size_(size), limit_(limit) {}

std::u16string TextToMorse(std::u16string_view text) {
    if (text.size() > kMaxTextLength) {
        throw ConversionOverflow(ConversionOverflow::Input::Text, text.size(), kMaxTextLength);
    }
    // Room for the longest items, plus slack so that the last group can be
    // written with the same full store; the string is cut to size after.
    std::u16string morse(text.size() * (kBlankCode.size() + kGroupTerminator.size()) + kItemStore, u' ');
    char16_t* const first = morse.data();
    char16_t* out = first;
    for (char16_t character : text) {
        const std::size_t kind = itemKind(character);
        std::memcpy(out, kGroupStores[kind].data(), sizeof(GroupStore));
        out += kItemLengths[kind];
    }
    morse.resize(static_cast<std::size_t>(out - first));
    return morse;
}

std::size_t countMorseGroups(std::u16string_view morse) noexcept { return morse.empty() ? 0 : countSpaces(morse) + 1; }

std::u16string MorseToText(std::u16string_view morse) {
    // A decoded character takes at least a symbol and a separator, a word
    // break at least three more spaces, so the text is at most half as long
    // as the Morse text, and at most two units a group.
    constexpr std::size_t kSlack = 2;
    const std::size_t most = std::min(morse.size() / 2 + 1, 2 * kMaxMorseGroups);
    std::u16string text(most + kSlack, u'\0');
    const Decoded decoded = decodeMorse(morse, text.data());
    if (decoded.overflow) {
        throw ConversionOverflow(ConversionOverflow::Input::Morse, countMorseGroups(morse), kMaxMorseGroups);
    }
    text.resize(static_cast<std::size_t>(decoded.end - text.data()));
    if (!text.empty() && text.front() == u' ') {
        text.erase(0, 1);  // a run of spaces before the first character is no word break
    }
    return text;
}

}  // namespace keytalk
