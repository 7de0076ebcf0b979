// Following edits: after every edit of a random sequence, the old
// conversion with the patch applied must equal the whole conversion of the
// edited source, in both directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kit/test_support.h"
#include "morse/live_conversion.h"
#include "morse/morse_codec.h"
#include "morse/morse_table.h"

namespace keytalk {

namespace {

// Code units as \uXXXX where they are not printable ASCII, so that a
// failure shows its spaces, line breaks and foreign units.
std::string shown(std::u16string_view text) {
    std::string result = "\"";
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            result += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
            result += escaped;
        }
    }
    return result + "\"";
}

}  // namespace

// Found by GoogleTest through the types' namespace.
static void PrintTo(const SourceEdit& edit, std::ostream* out) {
    *out << "{" << edit.position << ", " << edit.removed << ", " << edit.added << "}";
}

static void PrintTo(const TargetPatch& patch, std::ostream* out) {
    *out << "{" << patch.position << ", " << patch.removed << ", " << shown(patch.text) << "}";
}

namespace {

using testing::repeat;
using testing::spaces;

// Scoped, so that the enumerators can bear the names of the two conversion functions without a
// clash.
enum class Direction { TextToMorse, MorseToText };

std::u16string convert(Direction direction, std::u16string_view source) {
    return direction == Direction::TextToMorse ? TextToMorse(source) : MorseToText(source);
}

TargetPatch patch(Direction direction, std::u16string_view before, std::u16string_view after, const SourceEdit& edit) {
    return direction == Direction::TextToMorse ? patchTextToMorse(before, after, edit)
                                               : patchMorseToText(before, after, edit);
}

// Draws random pieces and edits from one engine, so each draw moves the sequence on. Adding,
// dropping or reordering a draw shifts the later edits for the same seed.
class EditGenerator {
public:
    EditGenerator(Direction direction, unsigned seed) : direction_(direction), engine_(seed) {}

    // The distribution includes both its ends, hence bound - 1. A bound of zero would wrap round
    // to the largest std::size_t, so callers pass at least 1, often by adding 1 to a length.
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine_); }

    // What a user types or pastes: mostly the box's own kind of text, with
    // spaces, runs of spaces, line breaks and units no table row has.
    std::u16string piece(std::size_t maxLength) {
        std::u16string result;
        const std::size_t length = below(maxLength + 1);
        // Bits are added whole, so the piece can outgrow the drawn length: a length of 1 may bring
        // five spaces. A length of 0 gives an empty piece, which makes an edit a pure deletion.
        while (result.size() < length) {
            result += direction_ == Direction::TextToMorse ? textBit() : morseBit();
        }
        return result;
    }

    // One edit of `source` at its start, its end or anywhere between:
    // typing, deleting, or replacing a selection with a paste.
    std::u16string edited(const std::u16string& source, std::size_t* position) {
        const std::size_t where = below(4);
        std::size_t at = where == 0 ? 0 : where == 1 ? source.size() : below(source.size() + 1);
        // A third of the draws remove nothing; the rest remove up to six units, and no more than
        // follow `at`, so the range stays inside the source. At the end of the source that leaves
        // 0.
        std::size_t removed = below(3) == 0 ? 0 : below(std::min<std::size_t>(source.size() - at, 6) + 1);
        if (below(20) == 0) {  // select all, paste
            at = 0;
            removed = source.size();
        }
        std::u16string result = source;
        // A third of the edits put in a piece with limit 1, like a keystroke, the others one with
        // limit 12. The text put in may equal the text taken out, so an edit can leave the source
        // as it was.
        result.replace(at, removed, piece(below(3) == 0 ? 1 : 12));
        *position = at;
        return result;
    }

private:
    std::u16string textBit() {
        switch (below(9)) {
        case 0:
            return spaces(1 + below(5));
        case 1:
            return below(2) == 0 ? u"\n" : u"\r\n";
        case 2:
            // Units from 0x80 to 0xFF7F, which takes in surrogates without their partners.
            return std::u16string(1, static_cast<char16_t>(0x80 + below(0xFF00)));
        case 3:
            return std::u16string(1, static_cast<char16_t>(u'a' + below(26)));
        case 4:
            return u"!-\t";
        default:
            return std::u16string(kMorseTable[below(kMorseTable.size())].character);
        }
    }

    std::u16string morseBit() {
        switch (below(10)) {
        case 0:
        case 1:
            return u" ";
        case 2:
            return spaces(2 + below(8));
        case 3:
            return u"......";  // no row has it
        case 4:
            return below(2) == 0 ? u"\n" : u"x";
        case 5:
            return std::u16string(1, static_cast<char16_t>(0x80 + below(0xFF00)));
        case 6:
            return below(2) == 0 ? u"." : u"-";
        default:
            // Three draws in ten give a group from the table, whose last row the bound leaves out.
            // No space is added after it, so groups run together unless a later bit parts them.
            return std::u16string(kMorseTable[below(kMorseTable.size() - 1)].group);
        }
    }

    Direction direction_;
    // The same seed repeats the same edits with one standard library; another may map the engine's
    // numbers to a range differently.
    std::mt19937_64 engine_;
};

// Runs `sequences` random edit sequences and stops at the first step whose
// patched conversion differs from the whole one.
void followRandomEdits(Direction direction, unsigned seed, int sequences) {
    EditGenerator generate(direction, seed);
    for (int sequence = 0; sequence < sequences; ++sequence) {
        // Every fiftieth sequence starts from a limit of 200 units, the others from 24, so most
        // steps stay cheap while long sources are still covered.
        std::vector<std::u16string> history{generate.piece(sequence % 50 == 0 ? 200 : 24)};
        std::size_t current = 0;
        // The target is converted whole just here. Later steps change it by patches alone, so an
        // error in one patch is not hidden by a fresh start.
        std::u16string target = convert(direction, history[0]);
        const std::size_t steps = 1 + generate.below(10);
        for (std::size_t step = 0; step < steps; ++step) {
            // A copy, since the push_back below may move the history's strings while `before` is
            // still needed for findEdit and the patch.
            const std::u16string before = history[current];
            std::size_t reportedAt = 0;
            std::u16string after;
            if (generate.below(6) == 0 && history.size() > 1) {
                // Undo or redo: back or on to another version of the source.
                std::size_t version = generate.below(history.size());
                after = history[version];
                current = version;
                reportedAt = findEdit(before, after).position;
            } else {
                after = generate.edited(before, &reportedAt);
                // A new edit after an undo drops the versions that could have been redone: with
                // four versions and current at 1, two stay and the new one gets index 2.
                history.resize(current + 1);
                history.push_back(after);
                current = history.size() - 1;
            }
            // Now and then the reported start is wrong, as it may be for a
            // whole replacement; the result must be the same.
            if (generate.below(8) == 0) {
                // Values run from 0 to one past the end of `after`, so the report may be too
                // early, too late or outside the text.
                reportedAt = generate.below(after.size() + 2);
            }
            const SourceEdit edit = findEdit(before, after, reportedAt);
            patch(direction, before, after, edit).applyTo(target);
            ASSERT_EQ(target, convert(direction, after))
                << "sequence " << sequence << " step " << step << ": " << shown(before) << " -> " << shown(after);
        }
    }
}

TEST(LiveConversion, TextToMorseFollowsTenThousandRandomEditSequences) {
    followRandomEdits(Direction::TextToMorse, 19, 10000);
}

TEST(LiveConversion, MorseToTextFollowsTenThousandRandomEditSequences) {
    followRandomEdits(Direction::MorseToText, 1919, 10000);
}

struct EditCase {
    const char* name;
    std::u16string before;
    std::u16string after;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << shown(c.before) << " -> " << shown(c.after); }

// GoogleTest builds the test's name from this, so each case needs a distinct name of letters,
// digits and underscores.
std::string editCaseName(const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; }

class MorseEditTest : public ::testing::TestWithParam<EditCase> {};

// Edits whose effect reaches past the groups they touch.
TEST_P(MorseEditTest, WordBreaksAroundTheEditComeOutAsTheWholeConversionHasThem) {
    const EditCase& c = GetParam();
    std::u16string target = MorseToText(c.before);
    patchMorseToText(c.before, c.after, findEdit(c.before, c.after)).applyTo(target);
    EXPECT_EQ(target, MorseToText(c.after));
}

// In the first case the edit touches just the spaces between two groups, yet the text goes from
// "AB" to "A B". When the six dots lose one and become 5, the space that stood before B moves
// before the 5: "A B" turns into "A 5B". Deleting the first character takes away the space after
// it too, since no break opens a text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MorseEditTest,
    ::testing::Values(
        EditCase{"fourth_space_makes_a_word_break", u".-   -...", u".-    -..."},
        EditCase{"fourth_space_removed_joins_the_words", u".-    -...", u".-   -..."},
        EditCase{"word_break_carries_across_an_unknown_group", u".-    ......  -...", u".-    ...... -..."},
        EditCase{"unknown_group_made_known_takes_the_break", u".-    ......  -...", u".-    .....  -..."},
        EditCase{"known_group_made_unknown_passes_the_break_on", u".-    .....  -...", u".-    ......  -..."},
        EditCase{"first_character_deleted_next_loses_its_break", u".-    -...", u"    -..."},
        EditCase{"character_typed_before_a_leading_break", u"    -...", u".    -..."},
        EditCase{"space_splits_a_group", u"...---...", u"... ---..."},
        EditCase{"deleted_space_joins_two_groups", u"... ---", u"...---"},
        EditCase{"trailing_spaces_add_nothing", u".-", u".-      "},
        EditCase{"line_break_inside_a_group", u".- -...", u".-\n -..."}),
    editCaseName);

// The patch covers what changed, not the text around it.
TEST(LiveConversion, KeystrokeInLongTextPatchesOnlyItsOwnItem) {
    const std::u16string before = repeat(u"abc ", 2000);
    std::u16string after = before;
    after.insert(4000, u"e");
    const TargetPatch change = patchTextToMorse(before, after, findEdit(before, after, 4000));
    // The 4000 units before the insertion are 1000 times "abc ", at 5 + 7 + 7 + 5 Morse units
    // each, so the patch starts at 24000. It removes nothing and adds E with its three spaces.
    EXPECT_EQ(change, (TargetPatch{TextToMorse(before.substr(0, 4000)).size(), 0, u".   "}));
}

TEST(LiveConversion, KeystrokeInLongMorsePatchesOnlyTheCharactersAroundIt) {
    const std::u16string before = repeat(u".- -... ", 2000);  // "ABAB..."
    std::u16string after = before;
    after.insert(8000 + 2, u".");  // ".-." is R
    const TargetPatch change = patchMorseToText(before, after, findEdit(before, after, 8002));
    // Each repeat is eight units and two letters, so unit 8000 lies 2000 letters in. The new dot
    // joins the A that starts there, and R replaces that one letter.
    EXPECT_EQ(change, (TargetPatch{2000, 1, u"R"}));
}

TEST(LiveConversion, NothingChangedPatchesNothing) {
    const std::u16string morse = u"...   ---   ...   ";
    EXPECT_TRUE(patchMorseToText(morse, morse, findEdit(morse, morse)).changesNothing());
    // Spaces at the end add nothing.
    const std::u16string more = morse + u" ";
    EXPECT_TRUE(patchMorseToText(morse, more, findEdit(morse, more, morse.size())).changesNothing());
    EXPECT_TRUE(patchTextToMorse(u"sos", u"sos", findEdit(u"sos", u"sos")).changesNothing());
}

struct FindEditCase {
    const char* name;
    std::u16string before;
    std::u16string after;
    std::size_t reportedAt;
    SourceEdit expected;
};

void PrintTo(const FindEditCase& c, std::ostream* out) {
    *out << shown(c.before) << " -> " << shown(c.after) << " reported at " << c.reportedAt;
}

std::string findEditCaseName(const ::testing::TestParamInfo<FindEditCase>& info) { return info.param.name; }

class FindEditTest : public ::testing::TestWithParam<FindEditCase> {};

// The report settles ties: a letter added to "aa" could stand at 0, 1 or 2, and a report of 0 puts
// it at 0. It also holds the start back, so a report of 0 for "abcdef" to "abXdef" gives {0, 3, 3}
// where {2, 1, 1} would do. A report past the first difference, such as 5, has no effect.
TEST_P(FindEditTest, FindsTheSmallestEditNoLaterThanReported) {
    const FindEditCase& c = GetParam();
    EXPECT_EQ(findEdit(c.before, c.after, c.reportedAt), c.expected);
}

// Lies past any index, so it acts like a report that comes too late: the start is the first
// difference.
constexpr std::size_t kUnknown = std::u16string_view::npos;

INSTANTIATE_TEST_SUITE_P(
    Cases, FindEditTest,
    ::testing::Values(FindEditCase{"typed_at_the_end", u"so", u"sos", kUnknown, {2, 0, 1}},
                      FindEditCase{"same_letter_typed_before_its_twin", u"aa", u"aaa", 0, {0, 0, 1}},
                      FindEditCase{"same_letter_place_unknown", u"aa", u"aaa", kUnknown, {2, 0, 1}},
                      FindEditCase{"selection_replaced", u"hello world", u"help world", 3, {3, 2, 1}},
                      FindEditCase{"deleted_in_the_middle", u"abcdef", u"abef", kUnknown, {2, 2, 0}},
                      FindEditCase{"reported_too_early_costs_a_larger_edit", u"abcdef", u"abXdef", 0, {0, 3, 3}},
                      FindEditCase{"reported_too_late_is_ignored", u"abcdef", u"abXdef", 5, {2, 1, 1}},
                      FindEditCase{"whole_text_replaced", u"abc", u"xyz", 0, {0, 3, 3}},
                      FindEditCase{"nothing_changed", u"abc", u"abc", kUnknown, {3, 0, 0}},
                      FindEditCase{"from_empty", u"", u"sos", 0, {0, 0, 3}}),
    findEditCaseName);

TEST(LiveConversion, RefusesWhatTheWholeConversionRefuses) {
    const std::u16string longest(kMaxTextLength, u'e');
    const std::u16string tooLong = longest + u"e";
    // The limit applies to the whole edited source, not to the edit: one more unit is accepted at
    // 32766 and refused at 32767.
    EXPECT_NO_THROW((void)patchTextToMorse(longest.substr(1), longest, findEdit(longest.substr(1), longest)));
    EXPECT_THROW((void)patchTextToMorse(longest, tooLong, findEdit(longest, tooLong)), ConversionOverflow);

    // A run of spaces holds one group more than its length, so this is the longest run that still
    // passes.
    const std::u16string mostGroups = spaces(kMaxMorseGroups - 1);
    const std::u16string tooMany = mostGroups + u" ";
    EXPECT_NO_THROW((void)patchMorseToText(u"", mostGroups, findEdit(u"", mostGroups)));
    EXPECT_THROW((void)patchMorseToText(mostGroups, tooMany, findEdit(mostGroups, tooMany)), ConversionOverflow);
}

}  // namespace
}  // namespace keytalk
