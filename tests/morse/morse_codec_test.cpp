#include <gtest/gtest.h>

#include <string>

#include "morse/morse_codec.h"
#include "test_support.h"

namespace keytalk {
namespace {

using testing::repeat;
using testing::spaces;

struct ConversionCase {
    const char* name;
    std::u16string input;
    std::u16string expected;
};

void PrintTo(const ConversionCase& conversion, std::ostream* out) { *out << conversion.name; }

std::string caseName(const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

class TextToMorseTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(TextToMorseTest, WritesEachGroupFollowedByThreeSpaces) {
    EXPECT_EQ(TextToMorse(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextToMorseTest,
    ::testing::Values(ConversionCase{"empty", u"", u""}, ConversionCase{"upper_case", u"SOS", u"...   ---   ...   "},
                      ConversionCase{"lower_case_folds", u"sos", u"...   ---   ...   "},
                      ConversionCase{"space_is_eight_spaces_between_groups", u"A B", u".-" + spaces(8) + u"-...   "},
                      ConversionCase{"unlisted_is_nine_spaces", u"Hi!", u"....   ..   " + spaces(9)},
                      ConversionCase{"crlf_is_eighteen_spaces", u"\r\n", spaces(18)},
                      ConversionCase{"no_break_space_is_unlisted", u"\u00A0", spaces(9)},
                      ConversionCase{"parentheses_share_a_group", u"()", u"-.--.-   -.--.-   "},
                      ConversionCase{"start_of_the_initial_text", u"Normal", u"-.   ---   .-.   --   .-   .-..   "}),
    caseName);

class MorseToTextTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(MorseToTextTest, SplitsAtSpacesAndDecodesEachGroup) {
    EXPECT_EQ(MorseToText(GetParam().input), GetParam().expected);
}

// Runs of four or more spaces between two decoded characters are one word
// break; shorter runs and runs at the ends add nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MorseToTextTest,
    ::testing::Values(ConversionCase{"empty", u"", u""}, ConversionCase{"single_spaces", u".- -...", u"AB"},
                      ConversionCase{"three_spaces_are_no_word_break", u".-   -...", u"AB"},
                      ConversionCase{"four_spaces_are_a_word_break", u".-    -...", u"A B"},
                      ConversionCase{"spaces_at_both_ends_add_nothing", u"  .-  ", u"A"},
                      ConversionCase{"long_runs_at_both_ends_add_nothing", spaces(12) + u".-" + spaces(12), u"A"},
                      ConversionCase{"unknown_group_adds_nothing", u"...---...", u""},
                      ConversionCase{"shared_group_decodes_to_first_row", u"-.--.- -.--.-", u"))"},
                      ConversionCase{"initial_morse_box_decodes_to_nothing", u"Morse Code\n", u""},
                      ConversionCase{"line_feed_is_not_a_separator", u".-\n-...", u""},
                      ConversionCase{"tab_is_not_a_separator", u".-\t-... -", u"T"},
                      ConversionCase{"word_break_before_unknown_group_still_counts",
                                     u".-" + spaces(8) + u"...---..." + spaces(8) + u"-...", u"A B"},
                      ConversionCase{"word_break_then_short_run_across_unknown_group", u".-" + spaces(5) + u"x -...",
                                     u"A B"},
                      ConversionCase{"short_runs_split_by_unknown_group_stay_short", u".-  x  -...", u"AB"},
                      ConversionCase{"word_break_with_nothing_after_adds_nothing", u".-" + spaces(8) + u"x", u"A"},
                      ConversionCase{"word_break_with_nothing_before_adds_nothing", u"x" + spaces(8) + u".-", u"A"},
                      ConversionCase{"two_word_breaks_in_a_row_give_one_space",
                                     u".-" + spaces(4) + u"?x" + spaces(4) + u"-...", u"A B"},
                      ConversionCase{"word_code_alone_is_never_a_group", spaces(2), u""}),
    caseName);

class RoundTripTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(RoundTripTest, MorseOfTheTextReadsBackAsExpected) {
    EXPECT_EQ(MorseToText(TextToMorse(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTest,
    ::testing::Values(ConversionCase{"sos", u"sos", u"SOS"}, ConversionCase{"one_space", u"A B", u"A B"},
                      ConversionCase{"words", u"HELLO WORLD", u"HELLO WORLD"},
                      ConversionCase{"unlisted_at_the_end_vanishes", u"Hi!", u"HI"},
                      ConversionCase{"unlisted_between_letters_is_a_word_break", u"A!B", u"A B"},
                      ConversionCase{"two_spaces_give_one", u"A  B", u"A B"},
                      ConversionCase{"line_break_is_a_word_break", u"a\r\nb", u"A B"},
                      ConversionCase{"spaces_at_the_ends_vanish", u"  lead and trail  ", u"LEAD AND TRAIL"},
                      ConversionCase{"open_paren_comes_back_as_close", u"(ok)", u")OK)"},
                      ConversionCase{"punctuation", u"a=b, c.d: 'e' @f? (g)", u"A=B, C.D: 'E' @F? )G)"},
                      ConversionCase{"digits", u"0123456789", u"0123456789"}),
    caseName);

TEST(TextToMorse, ConvertsTheLongestTextCompletely) {
    const std::u16string text = repeat(u"E", kMaxTextLength);
    const std::u16string morse = TextToMorse(text);
    EXPECT_EQ(morse, repeat(u".   ", kMaxTextLength));
}

TEST(TextToMorse, LongestTextOfLongestItemsHasItsFullLength) {
    const std::u16string morse = TextToMorse(repeat(u"!", kMaxTextLength));
    EXPECT_EQ(morse.size(), 9U * kMaxTextLength);
    EXPECT_EQ(morse.find_first_not_of(u' '), std::u16string::npos);
}

struct OverflowCase {
    const char* name;
    std::u16string (*convert)(std::u16string_view);
    std::u16string input;
    ConversionOverflow::Input kind;
    std::size_t size;
    std::size_t limit;
    const char* sizeInMessage;
    const char* limitInMessage;
};

void PrintTo(const OverflowCase& overflow, std::ostream* out) { *out << overflow.name; }

class OverflowTest : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(OverflowTest, FailsBeforeProducingAnythingAndSaysWhy) {
    const OverflowCase& expected = GetParam();
    std::u16string result = u"untouched";
    try {
        result = expected.convert(expected.input);
        FAIL() << "expected ConversionOverflow";
    } catch (const ConversionOverflow& overflow) {
        EXPECT_EQ(overflow.input(), expected.kind);
        EXPECT_EQ(overflow.size(), expected.size);
        EXPECT_EQ(overflow.limit(), expected.limit);
        const std::string message = overflow.what();
        EXPECT_NE(message.find(expected.sizeInMessage), std::string::npos) << message;
        EXPECT_NE(message.find(expected.limitInMessage), std::string::npos) << message;
    }
    EXPECT_EQ(result, u"untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OverflowTest,
    ::testing::Values(OverflowCase{"text_one_character_too_long", TextToMorse, repeat(u"E", kMaxTextLength + 1),
                                   ConversionOverflow::Input::Text, 32768, 32767, "32,768 characters", "32,767"},
                      OverflowCase{"text_counts_code_units_not_characters", TextToMorse, repeat(u"\U0001F600", 20000),
                                   ConversionOverflow::Input::Text, 40000, 32767, "40,000 characters", "32,767"},
                      OverflowCase{"morse_one_group_too_many", MorseToText, spaces(kMaxMorseGroups),
                                   ConversionOverflow::Input::Morse, 32769, 32768, "32,769 groups", "32,768"},
                      OverflowCase{"morse_of_a_long_paste", MorseToText, repeat(u".- ", 500000),
                                   ConversionOverflow::Input::Morse, 500001, 32768, "500,001 groups", "32,768"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionOverflow, IsALengthError) {
    EXPECT_THROW((void)TextToMorse(std::u16string(kMaxTextLength + 1, u'\xDC00')), std::length_error);
    EXPECT_THROW((void)MorseToText(spaces(kMaxMorseGroups)), std::length_error);
}

TEST(MorseToText, MostGroupsConvert) {
    // 32,767 spaces make 32,768 empty groups: the last index still fits.
    EXPECT_EQ(MorseToText(spaces(kMaxMorseGroups - 1)), u"");
    EXPECT_EQ(MorseToText(u"." + spaces(kMaxMorseGroups - 2) + u"-"), u"E T");
}

// Each letter writes three spaces, so the Morse text of n letters has 3n
// spaces and 3n + 1 groups.
TEST(MorseToText, MorseOfTheMostLettersThatFitReadsBack) {
    const std::u16string letters = repeat(u"K", 10922);
    const std::u16string morse = TextToMorse(letters);
    ASSERT_EQ(countMorseGroups(morse), 32767U);
    EXPECT_EQ(MorseToText(morse), letters);
}

TEST(ConversionOverflow, MorseOfOneLetterMoreFails) {
    const std::u16string morse = TextToMorse(repeat(u"K", 10923));
    ASSERT_EQ(countMorseGroups(morse), 32770U);
    EXPECT_THROW((void)MorseToText(morse), ConversionOverflow);
}

TEST(MorseToText, CountsGroupsAsOneMoreThanSpaces) {
    EXPECT_EQ(countMorseGroups(u""), 0U);
    EXPECT_EQ(countMorseGroups(u"...---..."), 1U);
    EXPECT_EQ(countMorseGroups(u" "), 2U);
    EXPECT_EQ(countMorseGroups(u".-\n-...\t- ."), 2U);
}

}  // namespace
}  // namespace keytalk
