// The fast conversions against the plain reference on many generated
// inputs, from well-formed Morse text to arbitrary UTF-16.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "kit/reference_codec.h"
#include "kit/test_support.h"
#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace keytalk {
namespace {

// Turns ConversionOverflow into nullopt, so that one ASSERT_EQ against the reference's optional
// compares both the text and the refusal. Other exceptions pass through and fail the test.
std::optional<std::u16string> fastTextToMorse(std::u16string_view text) {
    try {
        return TextToMorse(text);
    } catch (const ConversionOverflow&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> fastMorseToText(std::u16string_view morse) {
    try {
        return MorseToText(morse);
    } catch (const ConversionOverflow&) {
        return std::nullopt;
    }
}

// Each call draws from one engine, so the inputs depend on the seed and on the order of calls: an
// added draw changes what is generated after it. A fixed seed brings a failing round back on the
// next run with the same standard library; the distribution's algorithm may differ in another.
class Generator {
public:
    explicit Generator(unsigned seed) : engine_(seed) {}

    // Gives 0 to bound - 1. The bound must be at least 1, since bound - 1 would wrap for 0.
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine_); }

    // Mostly table characters and lower-case letters, with unlisted ASCII,
    // line breaks, NUL, no-break spaces, surrogates and any other code unit.
    char16_t textUnit() {
        // Cases 5 to 7 share the default, so three draws in eight give a table character, besides
        // the one that gives a lower-case letter.
        switch (below(8)) {
        case 0:
            return static_cast<char16_t>(below(0x10000));
        case 1:
            return static_cast<char16_t>(0xD800 + below(0x800));
        case 2:
            return static_cast<char16_t>(below(0x80));
        case 3: {
            using namespace std::string_view_literals;
            // The sv suffix takes the literal's full length and so keeps the leading NUL; a view
            // made from the bare pointer would end there and be empty.
            constexpr std::u16string_view awkward = u"\0\t\r\n\u00A0\u2028\uFEFF!-_;/+"sv;
            return awkward[below(awkward.size())];
        }
        case 4:
            return static_cast<char16_t>(u'a' + below(26));
        default:
            return kMorseTable[below(kMorseTable.size())].character[0];
        }
    }

    std::u16string text(std::size_t maxLength) {
        std::u16string result(below(maxLength + 1), u'\0');
        for (char16_t& unit : result) {
            unit = textUnit();
        }
        return result;
    }

    // Groups and gaps of every size, with occasional foreign units inside.
    std::u16string morse(std::size_t maxPieces) {
        std::u16string result;
        const std::size_t pieces = below(maxPieces + 1);
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            // Half the pieces are runs of 0 to 4 spaces, or up to 13 in one draw of four.
            // Neighbouring pieces join, so an empty run or two groups in a row can make a group
            // longer than the 8 units of one piece.
            if (below(2) == 0) {
                result.append(below(below(4) == 0 ? 14 : 5), u' ');
                continue;
            }
            const std::size_t length = 1 + below(8);
            for (std::size_t i = 0; i < length; ++i) {
                const std::size_t pick = below(40);
                result += pick < 19 ? u'.' : pick < 38 ? u'-' : textUnit();
            }
        }
        return result;
    }

private:
    std::mt19937_64 engine_;
};

TEST(Oracle, TextToMorseAgreesOnGeneratedTexts) {
    Generator generate(20261218);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string text = generate.text(round % 10 == 0 ? 400 : 40);
        ASSERT_EQ(fastTextToMorse(text), reference::TextToMorse(text)) << "round " << round;
    }
}

TEST(Oracle, MorseToTextAgreesOnGeneratedMorse) {
    Generator generate(7);
    for (int round = 0; round < 5000; ++round) {
        const std::u16string morse = generate.morse(round % 10 == 0 ? 300 : 30);
        ASSERT_EQ(fastMorseToText(morse), reference::MorseToText(morse)) << "round " << round;
    }
}

TEST(Oracle, MorseToTextAgreesOnArbitraryUtf16) {
    Generator generate(99);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string morse = generate.text(60);
        ASSERT_EQ(fastMorseToText(morse), reference::MorseToText(morse)) << "round " << round;
    }
}

TEST(Oracle, RoundTripAgreesOnGeneratedTexts) {
    Generator generate(3);
    for (int round = 0; round < 2000; ++round) {
        const std::u16string text = generate.text(80);
        // Both decoders get the reference's Morse, so a wrong fast encoder can neither cause nor
        // hide a failure here.
        const std::optional<std::u16string> morse = reference::TextToMorse(text);
        ASSERT_TRUE(morse.has_value());
        ASSERT_EQ(fastMorseToText(*morse), reference::MorseToText(*morse)) << "round " << round;
    }
}

TEST(Oracle, AgreesAtTheLimits) {
    Generator generate(11);
    for (std::size_t length : {kMaxTextLength - 1, kMaxTextLength, kMaxTextLength + 1}) {
        // The Q keeps the repeated piece from being empty, so length copies hold at least length
        // units and substr cuts them to exactly that.
        const std::u16string text = testing::repeat(generate.text(1) + u"Q", length).substr(0, length);
        ASSERT_EQ(fastTextToMorse(text), reference::TextToMorse(text)) << "length " << length;
    }
    for (std::size_t spaces : {kMaxMorseGroups - 2, kMaxMorseGroups - 1, kMaxMorseGroups, kMaxMorseGroups + 5}) {
        std::u16string morse = generate.morse(40);
        const auto present = static_cast<std::size_t>(std::count(morse.begin(), morse.end(), u' '));
        // Spaces already present count towards the target, and the missing ones go in as one run
        // in the middle. Splitting at each of n spaces gives n + 1 pieces, so the targets run from
        // kMaxMorseGroups - 1 pieces to kMaxMorseGroups + 6.
        if (present < spaces) {
            morse.insert(morse.size() / 2, spaces - present, u' ');
        }
        ASSERT_EQ(fastMorseToText(morse), reference::MorseToText(morse)) << "spaces " << spaces;
    }
}

}  // namespace
}  // namespace keytalk
