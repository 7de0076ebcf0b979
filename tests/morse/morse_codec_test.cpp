/*
 * Checks TextToMorse, MorseToText and the two in a row against fixed inputs and expected outputs,
 * then each conversion at its size limit. Each suite is a table of named cases run through one
 * small test body, so a new case is one more row. The limit suites share expectLimitCase, which
 * expects either a converted result or the details of the ConversionOverflow thrown.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "kit/test_support.h"
#include "morse/morse_codec.h"

namespace keytalk {
namespace {

using testing::repeat;
using testing::spaces;

// Shared by three suites, so `expected` is Morse, text, or text that went through Morse, depending
// on the table it stands in.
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

// Each character adds its group and three spaces. For "A B" that is 3 after A, 2 for the space's
// own group and 3 more, eight in all. An unlisted character has six spaces as its group, so it
// takes nine; CR and LF are two such characters and make 18.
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

// A tab or line feed does not end a group but becomes part of it, and the group then matches no
// row. With A, tab, B, space, T the first group is lost whole and just T is left.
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

// The round trip is not exact: letters come back in upper case, "(" as ")" because the two share a
// group, and spaces at the ends are lost.
TEST_P(RoundTripTest, MorseOfTheTextReadsBackAsExpected) {
    EXPECT_EQ(MorseToText(TextToMorse(GetParam().input)), GetParam().expected);
}

// "A!B" puts 3 + 9 = 12 spaces between its letters, past the four that make a word break, so the
// unlisted character reads as a space. Two spaces give 3 + 5 + 5 = 13 and still one break.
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

// A limit case either converts to `expected` or, when that is empty,
// overflows before producing anything, with this size and, for Morse text,
// the length of the text it reads as.
struct LimitCase {
    const char* name;
    std::u16string input;
    std::optional<std::u16string> expected;
    // Counted in code units for text and in groups for Morse, the same unit as the limit.
    std::size_t size = 0;
    std::optional<std::size_t> textLength;
};

LimitCase converts(const char* name, std::u16string input, std::u16string expected) {
    return {name, std::move(input), std::move(expected), 0, std::nullopt};
}

// Text cases leave textLength out, and the exception must then carry none; Morse cases give it,
// even when it is 0.
LimitCase refuses(const char* name, std::u16string input, std::size_t size,
                  std::optional<std::size_t> textLength = std::nullopt) {
    return {name, std::move(input), std::nullopt, size, textLength};
}

// Prints the name alone, since an input can run to 1.5 million code units.
void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.name; }

std::string limitName(const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; }

// The caller passes the conversion, the kind of input and the limit, so one body serves both
// directions. An unexpected overflow and a missing one both fail the case; another exception type
// escapes to GoogleTest, which reports it.
void expectLimitCase(std::u16string (*convert)(std::u16string_view), const LimitCase& expected,
                     ConversionOverflow::Input kind, std::size_t limit) {
    std::u16string result = u"untouched";
    try {
        result = convert(expected.input);
        ASSERT_TRUE(expected.expected.has_value()) << "expected ConversionOverflow";
        EXPECT_EQ(result, *expected.expected);
    } catch (const ConversionOverflow& overflow) {
        ASSERT_FALSE(expected.expected.has_value()) << "overflowed below the limit: " << overflow.what();
        EXPECT_EQ(overflow.input(), kind);
        EXPECT_EQ(overflow.size(), expected.size);
        EXPECT_EQ(overflow.limit(), limit);
        EXPECT_EQ(overflow.textLength(), expected.textLength);
        EXPECT_EQ(result, u"untouched");
    }
}

class TextLimitTest : public ::testing::TestWithParam<LimitCase> {};

// 32767 code units are the most that pass. The second refused case has 20000 characters, fewer
// than that, but each is a surrogate pair, which makes 40000 units.
TEST_P(TextLimitTest, ConvertsUpToTheLimitAndRefusesPastIt) {
    expectLimitCase(TextToMorse, GetParam(), ConversionOverflow::Input::Text, kMaxTextLength);
}

// The limit is on the input, not on the output: 32767 exclamation marks become nine times as many
// spaces, 294903.
INSTANTIATE_TEST_SUITE_P(Limits, TextLimitTest,
                         ::testing::Values(converts("longest_text_converts_completely", repeat(u"E", kMaxTextLength),
                                                    repeat(u".   ", kMaxTextLength)),
                                           converts("longest_text_of_longest_items", repeat(u"!", kMaxTextLength),
                                                    spaces(9 * kMaxTextLength)),
                                           refuses("one_character_too_many", repeat(u"E", kMaxTextLength + 1), 32768),
                                           refuses("code_units_are_counted_not_characters",
                                                   repeat(u"\U0001F600", 20000), 40000)),
                         limitName);

// Length alone does not count here: 100000 times ".-" with a line feed is 300000 units but a
// single group, so it is accepted and decodes to nothing.
class MorseLimitTest : public ::testing::TestWithParam<LimitCase> {};

// The limit is 32768 groups. Each K brings three spaces, so 10922 of them make 32766 spaces and
// 32767 groups, which pass, while 10923 make 32769 spaces and 32770 groups, which do not. One "cq
// de " has 4 * 3 + 2 * 5 = 22 spaces, so 3000 of them give 66001 groups. Their text length is one
// short of 18000, as the last space ends the text and adds nothing.
TEST_P(MorseLimitTest, ConvertsUpToTheLimitAndRefusesPastIt) {
    expectLimitCase(MorseToText, GetParam(), ConversionOverflow::Input::Morse, kMaxMorseGroups);
}

// A non-empty Morse text has one group more than it has spaces; each
// letter's item holds three spaces.
INSTANTIATE_TEST_SUITE_P(
    Limits, MorseLimitTest,
    ::testing::Values(
        converts("most_empty_groups", spaces(kMaxMorseGroups - 1), u""),
        converts("most_groups_around_a_word_break", u"." + spaces(kMaxMorseGroups - 2) + u"-", u"E T"),
        converts("morse_of_the_most_letters_reads_back", TextToMorse(repeat(u"K", 10922)), repeat(u"K", 10922)),
        refuses("one_group_too_many", spaces(kMaxMorseGroups), 32769, 0),
        refuses("morse_of_one_letter_more", TextToMorse(repeat(u"K", 10923)), 32770, 10923),
        refuses("long_paste", repeat(u".- ", 500000), 500001, 500000),
        refuses("morse_of_words_counts_their_spaces_once", TextToMorse(repeat(u"cq de ", 3000)), 66001, 6 * 3000 - 1),
        converts("line_breaks_do_not_separate_groups", repeat(u".-\n", 100000), u"")),
    limitName);

}  // namespace
}  // namespace keytalk
