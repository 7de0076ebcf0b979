/*
 * Tests how Morse text becomes sound, from the reading of groups and gaps through their timing to
 * samples and 16-bit values. ToneSequence and timingFor are checked first, as elements lasting
 * some seconds; MorseSound is then rendered and its samples are measured against times added up
 * from such elements. renderAll, bursts and nominalTones do the shared work: they drain a sound,
 * find its tones and say where those should be. A tone is placed by its half-amplitude points, so
 * it rises from half an edge before its nominal start and ends half an edge after its nominal end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/test_support.h"
#include "morse/morse_codec.h"
#include "sound/morse_sound.h"

namespace keytalk {
namespace {

using testing::repeat;
using testing::spaces;

// The tests' own figure for the rise or fall of a tone: 40 samples at 8000 Hz. The sound works in
// whole samples, so its edge may differ from this by up to one sample.
constexpr double kEdgeSeconds = 0.005;

// Drains the sound from wherever it stands, gathering samples and, if marks is given, the marks of
// each call. A short count means the end; when the length is a multiple of chunk, the end shows as
// a further call that gives 0. The chunk must not be 0, as an empty buffer would look like the
// end.
std::vector<float> renderAll(MorseSound& sound, std::vector<GroupMark>* marks = nullptr, std::size_t chunk = 4096) {
    std::vector<float> samples;
    std::vector<float> buffer(chunk);
    while (const std::size_t written = sound.render(buffer, marks)) {
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
        if (written < buffer.size()) {
            break;
        }
    }
    return samples;
}

// An element as one character: '.' and '-' for tones, '^' for the gap
// inside a group, 'c' and 'w' for the character and word gaps, '?' for a
// duration that is none of these.
char codeOf(const SoundElement& element, const MorseTiming& timing) {
    // Durations are compared exactly, so an element has to carry the very double held in the
    // timing; one computed with another rounding gives '?'. Being keyed and being inside a group
    // must match too.
    struct Code {
        double seconds;
        bool keyed;
        bool inGroup;
        char code;
    };
    const Code codes[] = {{timing.dot, true, true, '.'},
                          {timing.dash, true, true, '-'},
                          {timing.elementGap, false, true, '^'},
                          {timing.characterGap, false, false, 'c'},
                          {timing.wordGap, false, false, 'w'}};
    for (const Code& code : codes) {
        if (element.keyed == code.keyed && element.group.has_value() == code.inGroup &&
            element.seconds == code.seconds) {
            return code.code;
        }
    }
    return '?';
}

// The codes of all elements, and the groups that sound, in order.
std::string elementCodes(std::u16string_view morse, const MorseTiming& timing, std::vector<GroupSpan>* groups) {
    // Adds to groups, which must not be null and should start empty. The tones of a group share
    // one span, so a span is added when it differs from the last one; equal groups at different
    // offsets stay apart.
    std::string codes;
    ToneSequence sequence(morse, timing);
    while (const std::optional<SoundElement> element = sequence.next()) {
        codes += codeOf(*element, timing);
        if (element->keyed && element->group && (groups->empty() || groups->back() != *element->group)) {
            groups->push_back(*element->group);
        } else if (!element->keyed && element->group) {
            EXPECT_EQ(element->group, groups->empty() ? std::nullopt : std::optional(groups->back()))
                << "a gap inside a group belongs to the group it is in";
        }
    }
    return codes;
}

// --- Reading Morse text ---------------------------------------------------

struct ReadingCase {
    const char* name;
    std::u16string morse;
    std::string codes;
    // Offset and length of each sounding group, in code units of the whole text. Skipped groups
    // are left out but still shift the offsets after them.
    std::vector<GroupSpan> groups;
};

void PrintTo(const ReadingCase& reading, std::ostream* out) { *out << reading.name; }

class ToneSequenceTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ToneSequenceTest, SoundsTheGroupsOfDotsAndDashesWithTheGapsTheirSpacesCallFor) {
    // Farnsworth timing keeps all five durations apart, so each code is unambiguous.
    const MorseTiming timing = timingFor(20, 10);
    std::vector<GroupSpan> groups;
    EXPECT_EQ(elementCodes(GetParam().morse, timing, &groups), GetParam().codes);
    EXPECT_EQ(groups, GetParam().groups);
    EXPECT_EQ(hasSound(GetParam().morse), !GetParam().codes.empty());
}

// Runs of 1 to 3 spaces give a character gap, 4 or more a word gap. A skipped group does not join
// the runs on its two sides: 2 spaces before xx and 2 after it stay a character gap, while a run
// of 4 on either side is enough for a word gap. Gaps before the first and after the last sounding
// group are dropped. TextToMorse puts 8 spaces between E and T, so T starts at 1 + 8 = 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToneSequenceTest,
    ::testing::Values(
        ReadingCase{"empty", u"", "", {}}, ReadingCase{"only_spaces", spaces(9), "", {}},
        ReadingCase{"one_space_is_a_character_gap", u"... ---", ".^.^.c-^-^-", {{0, 3}, {4, 3}}},
        ReadingCase{"three_spaces_are_a_character_gap", u"..   --", ".^.c-^-", {{0, 2}, {5, 2}}},
        ReadingCase{"four_spaces_are_a_word_gap", u"..    --", ".^.w-^-", {{0, 2}, {6, 2}}},
        ReadingCase{"nine_spaces_are_one_word_gap", u".." + spaces(9) + u"--", ".^.w-^-", {{0, 2}, {11, 2}}},
        ReadingCase{"spaces_at_both_ends_add_nothing", spaces(5) + u".-" + spaces(7), ".^-", {{5, 2}}},
        ReadingCase{"eight_dots_sound_though_no_row_has_them", u"........", ".^.^.^.^.^.^.^.", {{0, 8}}},
        ReadingCase{"letter_group_is_skipped", u"... x ---", ".^.^.c-^-^-", {{0, 3}, {6, 3}}},
        ReadingCase{"group_with_a_line_break_is_skipped", u"...\n--- .-", ".^-", {{8, 2}}},
        ReadingCase{"line_break_between_groups_is_skipped", u"... \n ---", ".^.^.c-^-^-", {{0, 3}, {6, 3}}},
        ReadingCase{"group_of_dots_and_a_letter_is_skipped", u".-x ..", ".^.", {{4, 2}}},
        ReadingCase{"skipped_groups_at_both_ends_add_nothing", u"x    ..    y", ".^.", {{5, 2}}},
        ReadingCase{"word_gap_before_a_skipped_group_still_counts", u"..    x --", ".^.w-^-", {{0, 2}, {8, 2}}},
        ReadingCase{"word_gap_after_a_skipped_group_still_counts", u".. x    --", ".^.w-^-", {{0, 2}, {8, 2}}},
        ReadingCase{"short_runs_around_a_skipped_group_stay_short", u"..  xx  --", ".^.c-^-", {{0, 2}, {8, 2}}},
        ReadingCase{"only_skipped_groups", u"abc \n -x", "", {}},
        ReadingCase{"written_form_of_a_text", TextToMorse(u"E T"), ".w-", {{0, 1}, {9, 1}}}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// --- Timing -------------------------------------------------------------

struct ParisCase {
    const char* name;
    double wpm;
    double effectiveWpm;
    int sampleRate;
};

void PrintTo(const ParisCase& paris, std::ostream* out) { *out << paris.name; }

class ParisTest : public ::testing::TestWithParam<ParisCase> {};

// A word of the standard, "PARIS " with its word gap, takes 60 / wpm
// seconds at the effective speed, standard timing or Farnsworth.
TEST_P(ParisTest, OneWordTakesAMinuteOverTheEffectiveSpeed) {
    const ParisCase& paris = GetParam();
    // PARIS with its word gap is 50 units of 1.2 / wpm seconds: at 20 WPM, 50 * 0.06 = 3 s, which
    // is 60 / 20.
    const double wordSeconds = 60 / paris.effectiveWpm;
    const std::u16string morse = TextToMorse(u"PARIS PARIS");

    // The text up to this offset holds the first word and its space, so the first group at or past
    // it is the second P. Breaking off there leaves the word gap in the sum.
    const std::size_t secondWord = TextToMorse(u"PARIS ").size();
    double untilSecondWord = 0;
    ToneSequence sequence(morse, timingFor(paris.wpm, paris.effectiveWpm));
    while (const std::optional<SoundElement> element = sequence.next()) {
        if (element->group && element->group->offset >= secondWord) {
            break;
        }
        untilSecondWord += element->seconds;
    }
    EXPECT_NEAR(untilSecondWord, wordSeconds, 1e-9);

    std::vector<GroupMark> marks;
    MorseSound sound(morse, {paris.wpm, paris.effectiveWpm, 700, 0.5}, paris.sampleRate);
    renderAll(sound, &marks);
    std::vector<std::uint64_t> starts;
    for (const GroupMark& mark : marks) {
        if (mark.group) {
            starts.push_back(mark.sample);
        }
    }
    ASSERT_EQ(starts.size(), 10U);
    // Each word has five letters, so starts[5] is the second P. The tolerance is the half sample
    // that one rounding can cost, not the whole sample that two rounded ends could.
    EXPECT_NEAR(static_cast<double>(starts[5] - starts[0]), wordSeconds * paris.sampleRate, 0.5 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParisTest,
                         ::testing::Values(ParisCase{"wpm5_at_8000", 5, 5, 8000},
                                           ParisCase{"wpm20_at_44100", 20, 20, 44100},
                                           ParisCase{"wpm60_at_48000", 60, 60, 48000},
                                           ParisCase{"wpm13_at_22050", 13, 13, 22050},
                                           ParisCase{"farnsworth_18_5_at_44100", 18, 5, 44100},
                                           ParisCase{"farnsworth_25_10_at_8000", 25, 10, 8000},
                                           ParisCase{"farnsworth_60_5_at_48000", 60, 5, 48000}),
                         [](const ::testing::TestParamInfo<ParisCase>& info) { return std::string(info.param.name); });

struct TimingCase {
    const char* name;
    double wpm;
    double effectiveWpm;
    // In the order dot, dash, element gap, character gap, word gap. For 18 WPM slowed to 5, ta is
    // (60 * 18 - 37.2 * 5) / (5 * 18) = 9.9333 s, which gives gaps of 3/19 * ta = 1.5684 s and
    // 7/19 * ta = 3.6596 s, while dot, dash and element gap keep the 18 WPM unit.
    MorseTiming expected;
};

void PrintTo(const TimingCase& timing, std::ostream* out) { *out << timing.name; }

class TimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingTest, DotsAtTheCharacterSpeedAndGapsStretchedToTheEffectiveSpeed) {
    // Speeds out of range count as the nearest of 5 and 60, and NaN, which compares false with
    // both limits, must end at 5 as well. An effective speed above the character speed gives
    // standard timing.
    const MorseTiming timing = timingFor(GetParam().wpm, GetParam().effectiveWpm);
    const MorseTiming& expected = GetParam().expected;
    EXPECT_NEAR(timing.dot, expected.dot, 1e-6);
    EXPECT_NEAR(timing.dash, expected.dash, 1e-6);
    EXPECT_NEAR(timing.elementGap, expected.elementGap, 1e-6);
    EXPECT_NEAR(timing.characterGap, expected.characterGap, 1e-6);
    EXPECT_NEAR(timing.wordGap, expected.wordGap, 1e-6);
}

// Farnsworth rows worked by hand: the time a word gains, ta = (60c - 37.2s)
// / (s c), is 3/19 in each character gap and 7/19 in a word gap.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimingTest,
    ::testing::Values(TimingCase{"standard_20", 20, 20, {0.06, 0.18, 0.06, 0.18, 0.42}},
                      TimingCase{"standard_5", 5, 5, {0.24, 0.72, 0.24, 0.72, 1.68}},
                      TimingCase{"farnsworth_18_5", 18, 5, {1.2 / 18, 3.6 / 18, 1.2 / 18, 1.568421053, 3.659649123}},
                      TimingCase{"farnsworth_25_10", 25, 10, {0.048, 0.144, 0.048, 0.712421053, 1.662315789}},
                      TimingCase{
                          "effective_below_five_is_five", 25, 4, {0.048, 0.144, 0.048, 1.659789474, 3.872842105}},
                      TimingCase{"effective_above_speed_is_standard", 30, 40, {0.04, 0.12, 0.04, 0.12, 0.28}},
                      TimingCase{"speed_above_sixty_is_sixty", 70, 70, {0.02, 0.06, 0.02, 0.06, 0.14}},
                      TimingCase{"speed_below_five_is_five", 2, 2, {0.24, 0.72, 0.24, 0.72, 1.68}},
                      TimingCase{"not_a_number_is_the_slowest",
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 {0.24, 0.72, 0.24, 0.72, 1.68}}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(ClampedSettingsTest, BringsEachSettingIntoItsRange) {
    const SoundSettings low = clampedSettings({1, 0.5, 20, -1});
    EXPECT_EQ(low.wpm, kMinWpm);
    EXPECT_EQ(low.effectiveWpm, kMinWpm);
    EXPECT_EQ(low.toneHz, kMinToneHz);
    EXPECT_EQ(low.volume, 0);
    const SoundSettings high = clampedSettings({99, 80, 5000, 3});
    EXPECT_EQ(high.wpm, kMaxWpm);
    EXPECT_EQ(high.effectiveWpm, kMaxWpm);
    EXPECT_EQ(high.toneHz, kMaxToneHz);
    EXPECT_EQ(high.volume, 1);
    const SoundSettings inside = clampedSettings({30, 12, 650, 0.3});
    EXPECT_EQ(inside.wpm, 30);
    EXPECT_EQ(inside.effectiveWpm, 12);
    EXPECT_EQ(inside.toneHz, 650);
    EXPECT_EQ(inside.volume, 0.3);
}

// The start of the group k of a long run of "E"s sits at exactly 4k units
// (a dot and a character gap each), with no error gathered on the way.
TEST(MorseSoundTest, GroupStartsStayOnTheirExactTimesOverALongSound) {
    constexpr std::size_t kGroups = 1000;
    constexpr double kWpm = 13;  // a dot of 738.46 samples: far from whole
    constexpr int kRate = 8000;
    // Rounding each element by itself would fail here: a dot of 738.46 samples would lose 0.46 and
    // a gap of 2215.38 would lose 0.38, about 845 samples over 999 groups.
    MorseSound sound(repeat(u". ", kGroups), {kWpm, kWpm, 600, 0.5}, kRate);
    std::vector<GroupMark> marks;
    // Marks count samples from the start of the sound, not of the buffer: a chunk is 48000
    // samples, and the last group starts near 2.95 million.
    renderAll(sound, &marks, 48000);
    std::vector<std::uint64_t> starts;
    for (const GroupMark& mark : marks) {
        if (mark.group) {
            starts.push_back(mark.sample);
        }
    }
    ASSERT_EQ(starts.size(), kGroups);
    const double unitSamples = 1.2 / kWpm * kRate;
    for (std::size_t k = 0; k < kGroups; ++k) {
        const double exact = static_cast<double>(4 * k) * unitSamples;
        ASSERT_NEAR(static_cast<double>(starts[k] - starts[0]), exact, 0.5 + 1e-6) << "group " << k;
    }
}

// --- Samples ------------------------------------------------------------

struct ToneCase {
    const char* name;
    double wpm;
    double effectiveWpm;
    double toneHz;
    int sampleRate;
};

void PrintTo(const ToneCase& tone, std::ostream* out) { *out << tone.name; }

std::string toneCaseName(const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; }

// The corners of the ranges of speed, tone and sample rate, and a few
// points between them.
const auto kToneCases = ::testing::Values(
    ToneCase{"slow_low_narrow", 5, 5, 300, 8000}, ToneCase{"fast_high_narrow", 60, 60, 1200, 8000},
    ToneCase{"fast_low_wide", 60, 60, 300, 48000}, ToneCase{"slow_high_wide", 5, 5, 1200, 48000},
    ToneCase{"usual_cd_rate", 20, 20, 700, 44100}, ToneCase{"farnsworth_odd_rate", 18, 5, 555.5, 22050},
    ToneCase{"fast_high_cd_rate", 60, 60, 1200, 44100});

// A run of sound: the zero before its first nonzero sample and the zero
// after its last.
struct Burst {
    std::size_t rise;
    std::size_t fallEnd;
};

// Sounding runs, split where at least `quiet` samples in a row are zero (a
// sine passes zero far more briefly).
std::vector<Burst> bursts(const std::vector<float>& samples, std::size_t quiet) {
    std::vector<Burst> found;
    // Starting at quiet makes the first nonzero sample open a burst, so found is not empty when
    // back() is used. The samples have to begin with a zero, as a sine counted from its rise does,
    // since i - 1 would wrap at i = 0.
    std::size_t zeros = quiet;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0F) {
            ++zeros;
            continue;
        }
        if (zeros >= quiet) {
            found.push_back({i - 1, i + 1});
        }
        found.back().fallEnd = i + 1;
        zeros = 0;
    }
    return found;
}

class ToneShapeTest : public ::testing::TestWithParam<ToneCase> {
protected:
    static constexpr double kVolume = 0.8;
    // Two dashes and two dots: tones of both lengths, gaps of all three kinds.
    static constexpr std::u16string_view kMorse = u"-.    -   .";

    // Renders the case afresh for each test body. The edge is taken from the sound because it is a
    // whole number of samples; the first shape test holds it to kEdgeSeconds.
    void SetUp() override {
        const ToneCase& tone = GetParam();
        MorseSound sound(std::u16string(kMorse), {tone.wpm, tone.effectiveWpm, tone.toneHz, kVolume}, tone.sampleRate);
        edge_ = static_cast<std::size_t>(sound.edgeSamples());
        samples_ = renderAll(sound);
        radiansPerSample_ = 2 * std::numbers::pi * tone.toneHz / tone.sampleRate;
    }

    // The tones' nominal starts and ends in samples, from the time each
    // element ends, half an edge after the start of the sound.
    [[nodiscard]] std::vector<std::pair<double, double>> nominalTones() const {
        const MorseTiming timing = timingFor(GetParam().wpm, GetParam().effectiveWpm);
        std::vector<std::pair<double, double>> tones;
        // The seconds are summed without rounding to samples. At 60 WPM and 8000 Hz, with an edge
        // of 40, the first dash runs from 20 to 20 + 480 = 500, and the dot, after a gap of 160,
        // from 660 to 820.
        double seconds = 0;
        ToneSequence sequence(kMorse, timing);
        while (const std::optional<SoundElement> element = sequence.next()) {
            if (element->keyed) {
                tones.emplace_back(
                    seconds * GetParam().sampleRate + static_cast<double>(edge_) / 2,
                    (seconds + element->seconds) * GetParam().sampleRate + static_cast<double>(edge_) / 2);
            }
            seconds += element->seconds;
        }
        return tones;
    }

    std::vector<float> samples_;
    std::size_t edge_ = 0;
    double radiansPerSample_ = 0;
};

TEST_P(ToneShapeTest, EachToneSitsOnItsNominalTimesWithExactSilenceAround) {
    const std::vector<std::pair<double, double>> nominal = nominalTones();
    // The shortest silence in the cases, an element gap at 60 WPM and 8000 Hz, is 160 samples less
    // 40 for the edges, about 120, so a limit of 10 does not merge two tones.
    const std::vector<Burst> found = bursts(samples_, 10);
    ASSERT_EQ(found.size(), nominal.size());
    EXPECT_EQ(found.front().rise, 0U) << "the first rise starts the sound";
    EXPECT_EQ(found.back().fallEnd, samples_.size() - 1) << "the sound ends on the zero that ends the last fall";
    const double half = static_cast<double>(edge_) / 2;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // A dash with nominal times 20 and 500 and an edge of 40 must rise at 0 and end at 520.
        // Half a sample covers the rounding to a whole position.
        EXPECT_NEAR(static_cast<double>(found[i].rise), nominal[i].first - half, 0.5 + 1e-6) << "tone " << i;
        EXPECT_NEAR(static_cast<double>(found[i].fallEnd), nominal[i].second + half, 0.5 + 1e-6) << "tone " << i;
    }
    EXPECT_NEAR(static_cast<double>(edge_), kEdgeSeconds * GetParam().sampleRate, 1.0);
}

// The envelope, read off the samples where the sine, counted from the
// rise, is far from zero: a raised cosine up, flat, a raised cosine down,
// with its half-amplitude points exactly the tone's units apart.
TEST_P(ToneShapeTest, EdgesAreRaisedCosinesWithHalfAmplitudePointsTheUnitsApart) {
    const std::vector<std::pair<double, double>> nominal = nominalTones();
    const std::vector<Burst> found = bursts(samples_, 10);
    ASSERT_EQ(found.size(), nominal.size());
    const auto edge = static_cast<double>(edge_);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Burst& burst = found[i];
        const auto fallStart = static_cast<double>(burst.fallEnd) - edge;
        std::optional<double> halfUp;
        std::optional<double> halfDown;
        std::optional<std::pair<double, double>> previous;  // position and gain
        for (std::size_t n = burst.rise; n <= burst.fallEnd; ++n) {
            // The sine starts from phase zero at each rise, whatever came before, so its value at
            // n is known and dividing by it leaves the envelope.
            const double sine = std::sin(radiansPerSample_ * static_cast<double>(n - burst.rise));
            // Near a zero crossing the division would magnify the float's rounding, or divide by
            // zero, so those samples are passed over.
            if (std::abs(sine) < 0.3) {
                continue;
            }
            const double gain = samples_[n] / (kVolume * sine);
            const auto at = static_cast<double>(n);
            const double fromRise = at - static_cast<double>(burst.rise);
            double expected = 1;
            if (fromRise < edge) {
                // With an edge of 40, the gain is 0.146 at 10 samples, 0.5 at 20 and 0.854 at 30.
                expected = 0.5 * (1 - std::cos(std::numbers::pi * fromRise / edge));
            } else if (at > fallStart) {
                expected = 0.5 * (1 + std::cos(std::numbers::pi * (at - fallStart) / edge));
            }
            ASSERT_NEAR(gain, expected, 1e-3) << "tone " << i << " sample " << n;
            // The gain has passed one half between two usable samples, perhaps with skipped ones
            // between them, and a straight line finds where: 0.4 at 18 and 0.6 at 22 give 18 + 0.1
            // / 0.2 * 4 = 20. A growing gain sets the rise, a shrinking one the fall.
            if (previous && (previous->second < 0.5) != (gain < 0.5)) {
                const double crossing =
                    previous->first + (0.5 - previous->second) / (gain - previous->second) * (at - previous->first);
                (gain > previous->second ? halfUp : halfDown) = crossing;
            }
            previous = {at, gain};
        }
        ASSERT_TRUE(halfUp && halfDown) << "tone " << i;
        EXPECT_NEAR(*halfDown - *halfUp, nominal[i].second - nominal[i].first, 1.0) << "tone " << i;
    }
}

TEST_P(ToneShapeTest, NoStepBetweenSamplesIsLargerThanTheSineMakes) {
    // sin(x + r) - sin(x) is at most 2 sin(r / 2), so this is the largest step of the pure tone. A
    // tone cut off in mid-wave would make a larger one, heard as a click.
    const double sineStep = kVolume * 2 * std::sin(radiansPerSample_ / 2);
    float largest = 0;
    for (std::size_t n = 1; n < samples_.size(); ++n) {
        largest = std::max(largest, std::abs(samples_[n] - samples_[n - 1]));
    }
    EXPECT_LE(largest, sineStep + 1e-6);
    EXPECT_GT(largest, 0.95 * sineStep) << "the flat part of a tone steps like the sine itself";
}

TEST_P(ToneShapeTest, ZeroCrossingsGiveTheToneWithinOneHertz) {
    const std::vector<Burst> found = bursts(samples_, 10);
    ASSERT_FALSE(found.empty());
    // The first dash, without its edges.
    const std::size_t from = found.front().rise + edge_;
    const std::size_t to = found.front().fallEnd - edge_;
    std::vector<double> crossings;
    for (std::size_t n = from + 1; n < to; ++n) {
        const double a = samples_[n - 1];
        const double b = samples_[n];
        if ((a < 0) != (b < 0)) {
            // The straight-line place of zero between the two samples: a = 0.2 and b = -0.6 put it
            // a quarter of the way. One of them is negative and the other is not, so a - b is not
            // 0.
            crossings.push_back(static_cast<double>(n - 1) + a / (a - b));
        }
    }
    ASSERT_GE(crossings.size(), 10U);
    const double seconds = (crossings.back() - crossings.front()) / GetParam().sampleRate;
    // n crossings enclose n - 1 half waves, and two half waves make one cycle.
    const double hertz = static_cast<double>(crossings.size() - 1) / 2 / seconds;
    EXPECT_NEAR(hertz, GetParam().toneHz, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneShapeTest, kToneCases, toneCaseName);

// --- Streaming ----------------------------------------------------------

class BufferSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BufferSizeTest, SamplesAndMarksAreTheSameWhateverTheBufferSize) {
    const std::u16string morse = TextToMorse(u"Hi, 73!") + u"  x ........";
    const SoundSettings settings{27, 11, 830, 0.6};
    constexpr int kRate = 44100;

    MorseSound whole(morse, settings, kRate);
    std::vector<float> expected(static_cast<std::size_t>(whole.totalSamples()));
    std::vector<GroupMark> expectedMarks;
    // One call fills a buffer of exactly totalSamples, and the sound counts as finished at once,
    // with no further call that gives 0.
    ASSERT_EQ(whole.render(expected, &expectedMarks), expected.size());
    EXPECT_TRUE(whole.finished());

    MorseSound chunked(morse, settings, kRate);
    std::vector<GroupMark> marks;
    const std::vector<float> samples = renderAll(chunked, &marks, GetParam());
    EXPECT_TRUE(chunked.finished());
    EXPECT_EQ(chunked.position(), chunked.totalSamples());
    ASSERT_EQ(samples.size(), expected.size());
    // The floats are compared exactly: a sample may depend on its place in the sound but not on
    // where a buffer began.
    EXPECT_TRUE(samples == expected);
    EXPECT_EQ(marks, expectedMarks);
    std::vector<float> more(16);
    EXPECT_EQ(chunked.render(more, &marks), 0U) << "nothing after the end";
}

// A size of 1 puts a buffer limit after each sample, while 1 << 20 takes the whole sound in one
// call.
INSTANTIATE_TEST_SUITE_P(Sizes, BufferSizeTest, ::testing::Values(1, 7, 480, 4096, 1 << 20));

// Each nonzero sample lies in the group of its tone, and between groups no
// group is marked.
TEST(MorseSoundTest, MarksFollowTheGroupSounding) {
    // 20 WPM at 8000 Hz: a unit is 480 samples, an edge 40, the lead-in 20.
    const std::u16string morse = u"..  x ---";
    MorseSound sound(morse, {20, 20, 700, 1}, 8000);
    std::vector<GroupMark> marks;
    const std::vector<float> samples = renderAll(sound, &marks, 100);
    // "..": tones from 20 to 500 and 980 to 1460 at half amplitude, each
    // edge 20 samples either side; "---" starts 6 units in, at 2900.
    const std::vector<GroupMark> expected{{0, GroupSpan{0, 2}}, {1481, std::nullopt}, {2880, GroupSpan{6, 3}}};
    EXPECT_EQ(marks, expected);
    // A lead-in of 20, then 17 units (3 for the two dots, 3 for the gap, 11 for the three dashes),
    // then 20 for the second half of the last fall and 1 for the zero that ends it: 8201.
    EXPECT_EQ(samples.size(), 20U + 17 * 480 + 21);

    std::size_t next = 0;
    std::optional<GroupSpan> group;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        for (; next < marks.size() && marks[next].sample == n; ++next) {
            group = marks[next].group;
        }
        if (samples[n] != 0.0F) {
            ASSERT_TRUE(group.has_value()) << "sample " << n;
            // Sample 2000 lies in the silence between 1480 and 2880, so it parts the two groups.
            ASSERT_EQ(group->offset, n < 2000 ? 0U : 6U) << "sample " << n;
        }
    }
}

TEST(MorseSoundTest, TextWithNothingToSoundHasNoSamples) {
    // Neither the x nor the line break makes a group that sounds, so there is not even the closing
    // zero that a sound with tones has.
    MorseSound sound(u"  x \n  ", {}, 48000);
    EXPECT_EQ(sound.totalSamples(), 0U);
    EXPECT_TRUE(sound.finished());
    std::vector<float> buffer(64, 1.0F);
    std::vector<GroupMark> marks;
    EXPECT_EQ(sound.render(buffer, &marks), 0U);
    EXPECT_TRUE(marks.empty());
}

TEST(MorseSoundTest, SoundTakesItsOwnCopyAndStaysWholeWhenMoved) {
    std::u16string morse = u"-- ..";
    MorseSound original(morse, {}, 8000);
    // The replacement has the same length, so a sound that kept a view of the string would now
    // read letters in place of dots and dashes.
    morse.assign(u"xxxxx");
    std::vector<float> first(300);
    ASSERT_EQ(original.render(first), first.size());
    // Moved in mid-sound, so the position has to go along with the text for the rest to follow on
    // from sample 300.
    MorseSound moved = std::move(original);
    const std::vector<float> rest = renderAll(moved);

    MorseSound reference(u"-- ..", {}, 8000);
    const std::vector<float> all = renderAll(reference);
    ASSERT_EQ(first.size() + rest.size(), all.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 300));
}

// The longest text a conversion takes, all dashes, lasts about two days at
// 5 WPM: more samples than 32 bits can count.
TEST(MorseSoundTest, LongestTextIsCountedInSixtyFourBits) {
    const std::u16string morse = TextToMorse(std::u16string(kMaxTextLength, u'0'));
    constexpr int kRate = 48000;
    const MorseSound sound(morse, {5, 5, 700, 0.8}, kRate);
    // Per "-----": five dashes and four gaps, 19 units; 3 more between groups.
    constexpr double kUnits = 19.0 * kMaxTextLength + 3.0 * (kMaxTextLength - 1);
    // At 5 WPM a unit is 1.2 / 5 = 0.24 s. Beyond the units come 240 samples for one edge of 5 ms,
    // half at each end, and the closing zero.
    const double nominal = kUnits * 0.24 * kRate;
    EXPECT_GT(sound.totalSamples(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_NEAR(static_cast<double>(sound.totalSamples()), nominal + 240 + 1, 0.5 + 1e-3);
}

TEST(MorseSoundTest, VolumeAndToneAreClampedToTheirRanges) {
    MorseSound sound(u"-", {20, 20, 5000, 7}, 48000);
    const std::vector<float> samples = renderAll(sound);
    const float peak = *std::max_element(samples.begin(), samples.end());
    // 1200 Hz at a rate of 48000 is 40 samples a wave, so one sample in each wave falls on the
    // crest and shows the full volume.
    EXPECT_NEAR(peak, 1.0F, 1e-3);
    std::size_t crossings = 0;
    for (std::size_t n = 1; n < samples.size(); ++n) {
        crossings += (samples[n - 1] < 0) != (samples[n] < 0) ? 1 : 0;
    }
    // A dash at 20 WPM is 0.18 s, and sounds for an edge longer.
    EXPECT_NEAR(static_cast<double>(crossings), 2 * (0.18 + kEdgeSeconds) * kMaxToneHz, 3);
}

TEST(MorseSoundTest, RejectsARateThatIsNotPositive) {
    EXPECT_THROW(MorseSound(u".", {}, 0), std::invalid_argument);
    EXPECT_THROW(MorseSound(u".", {}, -8000), std::invalid_argument);
}

// --- 16-bit PCM ---------------------------------------------------------

struct PcmCase {
    const char* name;
    float sample;
    std::int16_t expected;
};

void PrintTo(const PcmCase& pcm, std::ostream* out) { *out << pcm.name; }

class Pcm16Test : public ::testing::TestWithParam<PcmCase> {};

// Full scale is 32767 on both sides, so -1 gives -32767, and so does anything below it. Ties go
// away from zero: 0.5 * 32767 = 16383.5 gives 16384, and -0.5 gives -16384. Infinity clamps like a
// large value, but NaN needs an answer of its own, as converting it to an integer is undefined.
TEST_P(Pcm16Test, RoundsToNearestAndClampsSymmetrically) { EXPECT_EQ(toPcm16(GetParam().sample), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Pcm16Test,
    ::testing::Values(
        PcmCase{"zero", 0.0F, 0}, PcmCase{"full_scale", 1.0F, 32767},
        PcmCase{"negative_full_scale_is_symmetric", -1.0F, -32767}, PcmCase{"above_full_scale_clamps", 1.5F, 32767},
        PcmCase{"below_full_scale_clamps", -3.0F, -32767}, PcmCase{"half_rounds_up_from_16383_5", 0.5F, 16384},
        PcmCase{"negative_half_rounds_down", -0.5F, -16384}, PcmCase{"just_below_half_a_step", 0.45F / 32767, 0},
        PcmCase{"just_above_half_a_step", 0.55F / 32767, 1},
        PcmCase{"infinity_clamps", std::numeric_limits<float>::infinity(), 32767},
        PcmCase{"negative_infinity_clamps", -std::numeric_limits<float>::infinity(), -32767},
        PcmCase{"not_a_number_is_silence", std::numeric_limits<float>::quiet_NaN(), 0}),
    [](const ::testing::TestParamInfo<PcmCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keytalk
