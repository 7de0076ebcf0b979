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
constexpr std::array<char16_t, detail::kGroupKeyCount> makeDecodedByKey() {
    std::array<char16_t, detail::kGroupKeyCount> decoded{};
    for (std::size_t key = 0; key < decoded.size(); ++key) {
        const std::u16string_view character = detail::kCharacterByKey[key];
        decoded[key] = character.empty() ? u'\0' : character[0];
    }
    return decoded;
}
constexpr auto kDecodedByKey = makeDecodedByKey();

// What reading has to remember from one group to the next.
struct DecodeState {
    char16_t* out;
    std::uint64_t lastGroupEnd;  // where the previous group ended, from the current block's start, modulo 2^64
    std::uint64_t wordBreak;     // 0 or 1: a long run of spaces since the last character
};

// The index of the lowest set bit of a value known not to be zero, without
// the test for zero that std::countr_zero must make.
inline unsigned lowestBit(std::uint64_t bits) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(bits));
#else
    return static_cast<unsigned>(std::countr_zero(bits));
#endif
}

// Decodes the groups of one block that start at a bit of `starts` and end
// at the matching bit of `ends`. Arithmetic instead of branches: groups of
// mixed kinds are not predictable, and a mispredicted branch costs more than
// a whole group. Each group stores two units at `out` whatever happens, so
// the output needs two units of slack. A word break before the first
// character is written too; the caller drops it.
template <bool kMayHoldOthers>
DecodeState readGroups(DecodeState state, const BlockMasks& masks, std::uint64_t starts, std::uint64_t ends) noexcept {
    // The end bit of each group sits just above its dashes, marking the
    // group's length in its key.
    const std::uint64_t keyBits = masks.dash | ends;
    char16_t* out = state.out;
    std::uint64_t wordBreak = state.wordBreak;
    std::uint64_t lastGroupEnd = state.lastGroupEnd;
    while (starts != 0) {
        const std::uint64_t start = lowestBit(starts);
        const std::uint64_t end = lowestBit(ends);  // every start has its end in the block
        starts &= starts - 1;
        ends &= ends - 1;
        const std::uint64_t withEnd = (std::uint64_t{2} << (end - start)) - 1;
        std::uint64_t key = (keyBits >> start) & withEnd;
        if constexpr (kMayHoldOthers) {
            key = ((masks.other >> start) & withEnd) == 0 ? key : 0;
        }
        key = key < detail::kGroupKeyCount ? key : 0;
        const std::uint64_t decoded = kDecodedByKey[key];

        // The gap is signed in effect: a block may start inside the gap.
        wordBreak |= static_cast<std::uint64_t>(static_cast<std::int64_t>(start - lastGroupEnd) >=
                                                static_cast<std::int64_t>(kWordGapSpaces));
        lastGroupEnd = end;
        const std::uint64_t known = decoded != 0 ? 1 : 0;
        const std::uint64_t spaced = known & wordBreak;
        if constexpr (std::endian::native == std::endian::little) {
            // One store for the character and the space that may come before it.
            const auto pair = static_cast<std::uint32_t>((decoded << (16 * spaced)) | (spaced * u' '));
            std::memcpy(out, &pair, sizeof(pair));
        } else {
            out[0] = u' ';
            out[spaced] = static_cast<char16_t>(decoded);
        }
        out += known + spaced;
        wordBreak &= known ^ 1U;
    }
    return {out, lastGroupEnd, wordBreak};
}

constexpr unsigned countBits(std::uint64_t bits) noexcept {
    // Without a popcount instruction in the baseline instruction set,
    // std::popcount may become a library call; this stays inline.
    bits -= (bits >> 1) & 0x5555555555555555U;
    bits = (bits & 0x3333333333333333U) + ((bits >> 2) & 0x3333333333333333U);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FU;
    return static_cast<unsigned>((bits * 0x0101010101010101U) >> 56);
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
    DecodeState state{first, 0, 0};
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
        std::uint64_t starts = symbols & ((masks.space << 1) | 1U);
        const std::uint64_t ends = masks.space & (symbols << 1);
        std::size_t next = block + kBlockUnits;
        if ((symbols >> (kBlockUnits - 1)) != 0) {
            // The last group runs past the block: read it again from its start.
            // Its start is a bit of `starts`, so `starts` is not zero here.
            const auto carried = static_cast<std::size_t>(kBlockUnits - 1 - std::countl_zero(starts));
            // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
            starts &= ~(std::uint64_t{1} << carried);
            next = block + carried;
            if (carried == 0) {
                // A whole block without a space is no group of the table, but
                // it ends a run of spaces.
                std::size_t end = block;
                while (end < size && morse[end] != u' ') {
                    ++end;
                }
                state.wordBreak |= static_cast<std::uint64_t>(static_cast<std::int64_t>(0 - state.lastGroupEnd) >=
                                                              static_cast<std::int64_t>(kWordGapSpaces));
                state.lastGroupEnd = end - block;
                next = end;
            }
        }
        // Only the units this block consumes: the next block may read some
        // again, and padding is not input.
        const std::size_t consumed = std::min({next, size, block + kBlockUnits}) - block;
        const std::uint64_t counted =
            consumed == kBlockUnits ? masks.space : masks.space & ((std::uint64_t{1} << consumed) - 1);
        spaces += countBits(counted);
        if (spaces >= kMaxMorseGroups) {
            return {state.out, true};
        }
        state = masks.other == 0 ? readGroups<false>(state, masks, starts, ends)
                                 : readGroups<true>(state, masks, starts, ends);
        state.lastGroupEnd -= next - block;
        block = next;
    }
    return {state.out, false};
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
