/*
 * Checks the shape of the Morse table and the two lookups over it, Char2Morse and Morse2Char.
 * Named cases pin chosen answers by hand, and exhaustive loops then compare each lookup with its
 * counterpart in the reference codec. The last test sends each row's character through both
 * lookups and back. Six spaces are the answer for a character without a row, an empty string for a
 * group without one, and a shared group gives the row that comes first.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/reference_codec.h"
#include "morse/morse_table.h"

namespace keytalk {
namespace {

// The last row, the space with its code of two spaces, breaks the pattern of dots and dashes, so
// the loop stops before it and the end of the test checks it. The trace counts rows from 1.
TEST(MorseTable, RowsAreSingleCharactersWithGroupsOfOneToSixSymbols) {
    ASSERT_EQ(kMorseTable.size(), 46U);
    for (std::size_t row = 0; row + 1 < kMorseTable.size(); ++row) {
        SCOPED_TRACE(row + 1);
        EXPECT_EQ(kMorseTable[row].character.size(), 1U);
        const std::u16string_view group = kMorseTable[row].group;
        EXPECT_GE(group.size(), 1U);
        EXPECT_LE(group.size(), 6U);
        EXPECT_EQ(group.find_first_not_of(u".-"), std::u16string_view::npos);
    }
    EXPECT_EQ(kMorseTable.back().character, u" ");
    EXPECT_EQ(kMorseTable.back().group, u"  ");
}

struct Char2MorseCase {
    // Becomes the last part of the test's name, so it must be unique in its list and made of
    // letters, digits and underscores.
    const char* name;
    char16_t character;
    std::u16string_view group;
};

// GoogleTest finds this through the argument's namespace and prints the name in place of the
// struct's bytes.
void PrintTo(const Char2MorseCase& lookup, std::ostream* out) { *out << lookup.name; }

class Char2MorseTest : public ::testing::TestWithParam<Char2MorseCase> {};

TEST_P(Char2MorseTest, GivesTheRowsGroup) { EXPECT_EQ(Char2Morse(GetParam().character), GetParam().group); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Char2MorseTest,
    ::testing::Values(
        Char2MorseCase{"lower_a_folds", u'a', u".-"}, Char2MorseCase{"upper_A", u'A', u".-"},
        Char2MorseCase{"lower_z_folds", u'z', u"--.."}, Char2MorseCase{"E_is_one_dot", u'E', u"."},
        Char2MorseCase{"T_is_one_dash", u'T', u"-"}, Char2MorseCase{"digit_0", u'0', u"-----"},
        Char2MorseCase{"space_is_word_code", u' ', u"  "}, Char2MorseCase{"open_paren_shares_group", u'(', u"-.--.-"},
        Char2MorseCase{"close_paren", u')', u"-.--.-"},
        Char2MorseCase{"apostrophe_has_hyphens_group", u'\'', u"-....-"},
        Char2MorseCase{"hyphen_has_no_row", u'-', u"      "}, Char2MorseCase{"exclamation_unlisted", u'!', u"      "},
        Char2MorseCase{"e_acute_keeps_case_and_has_no_row", u'\u00E9', u"      "},
        Char2MorseCase{"capital_e_acute", u'\u00C9', u"      "},
        Char2MorseCase{"no_break_space_is_not_a_space", u'\u00A0', u"      "}, Char2MorseCase{"tab", u'\t', u"      "},
        Char2MorseCase{"carriage_return", u'\r', u"      "}, Char2MorseCase{"line_feed", u'\n', u"      "},
        Char2MorseCase{"nul", u'\0', u"      "}, Char2MorseCase{"lone_high_surrogate", u'\xD800', u"      "},
        // The fold is exactly a-z: neighbours of the range stay as they are.
        Char2MorseCase{"backtick_before_a", u'`', u"      "}, Char2MorseCase{"brace_after_z", u'{', u"      "},
        // U+0161 has the low byte of 'a'; only the code unit as a whole counts.
        Char2MorseCase{"code_unit_with_low_byte_of_a", u'\u0161', u"      "},
        Char2MorseCase{"fullwidth_a", u'\uFF41', u"      "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Char2Morse, AgreesWithALinearScanForEveryCodeUnit) {
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and keep the loop from
    // ending.
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        const auto character = static_cast<char16_t>(code);
        ASSERT_EQ(Char2Morse(character), reference::Char2Morse(std::u16string(1, character))) << "code " << code;
    }
}

struct Morse2CharCase {
    const char* name;
    std::u16string_view group;
    std::u16string_view character;
};

void PrintTo(const Morse2CharCase& lookup, std::ostream* out) { *out << lookup.name; }

class Morse2CharTest : public ::testing::TestWithParam<Morse2CharCase> {};

TEST_P(Morse2CharTest, GivesTheFirstMatchingRow) { EXPECT_EQ(Morse2Char(GetParam().group), GetParam().character); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Morse2CharTest,
    ::testing::Values(
        Morse2CharCase{"shared_group_gives_first_row", u"-.--.-", u")"}, Morse2CharCase{"period", u".-.-.-", u"."},
        Morse2CharCase{"apostrophe", u"-....-", u"'"}, Morse2CharCase{"single_dot", u".", u"E"},
        Morse2CharCase{"six_symbols", u"..--..", u"?"}, Morse2CharCase{"word_code_gives_space", u"  ", u" "},
        Morse2CharCase{"empty", u"", u""}, Morse2CharCase{"sos_as_one_group", u"...---...", u""},
        Morse2CharCase{"seven_symbols", u".......", u""}, Morse2CharCase{"six_symbols_without_row", u"......", u""},
        Morse2CharCase{"inner_space_is_not_split", u". -", u""}, Morse2CharCase{"single_space", u" ", u""},
        Morse2CharCase{"three_spaces", u"   ", u""}, Morse2CharCase{"blank_code", u"      ", u""},
        Morse2CharCase{"trailing_space_is_not_trimmed", u".- ", u""},
        Morse2CharCase{"trailing_line_feed", u".-\n", u""}, Morse2CharCase{"letter_is_not_a_group", u"A", u""},
        Morse2CharCase{"underscore_is_not_a_dash", u"._", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every string of up to seven units over dot, dash, space and one other
// character: all groups, and everything near them.
TEST(Morse2Char, AgreesWithALinearScanOnEveryShortString) {
    constexpr std::u16string_view alphabet = u".- x";
    std::u16string group;
    // The lambda takes itself as an argument because it cannot name itself inside its own
    // initialiser. The void return type suits ASSERT_EQ, which leaves by a plain return: a
    // mismatch ends that branch, while its siblings are still visited. Four units and lengths 0 to
    // 7 make (4^8 - 1) / 3 = 21845 strings.
    auto visit = [&](auto&& self, std::size_t depth) -> void {
        ASSERT_EQ(Morse2Char(group), reference::Morse2Char(group)) << "group of length " << group.size();
        if (depth == 7) {
            return;
        }
        for (char16_t unit : alphabet) {
            group.push_back(unit);
            self(self, depth + 1);
            // Restores the shared prefix, so that the next unit extends the same string.
            group.pop_back();
        }
    };
    visit(visit, 0);
}

TEST(MorseTable, EveryRowButTheSecondOfTheSharedGroupComesBack) {
    for (std::size_t row = 0; row < kMorseTable.size(); ++row) {
        const MorseRow& entry = kMorseTable[row];
        const std::u16string_view back = Morse2Char(Char2Morse(entry.character[0]));
        // Both parentheses have the group -.--.- and the closing one has the earlier row, so the
        // opening one comes back as the closing one.
        if (entry.character == u"(") {
            EXPECT_EQ(back, u")");
        } else {
            EXPECT_EQ(back, entry.character) << "row " << row + 1;
        }
    }
}

}  // namespace
}  // namespace keytalk
