#include "decoder/tone_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decoder/delay_line.h"
#include "decoder/signal_chain.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"

namespace keytalk::decoding {
namespace {

TEST(FourierTransformTest, MatchesTheSumItStandsFor) {
    constexpr std::size_t kSize = 64;
    std::vector<double> twiddleRe(kSize / 2);
    std::vector<double> twiddleIm(kSize / 2);
    for (std::size_t k = 0; k < kSize / 2; ++k) {
        twiddleRe[k] = std::cos(2 * std::numbers::pi * static_cast<double>(k) / kSize);
        twiddleIm[k] = -std::sin(2 * std::numbers::pi * static_cast<double>(k) / kSize);
    }
    std::mt19937 generator(3);
    std::vector<double> re(kSize);
    std::vector<double> im(kSize);
    for (std::size_t i = 0; i < kSize; ++i) {
        re[i] = testing::uniform01(generator) - 0.5;
        im[i] = testing::uniform01(generator) - 0.5;
    }
    const std::vector<double> inRe = re;
    const std::vector<double> inIm = im;
    transform(re, im, twiddleRe, twiddleIm);
    for (std::size_t k = 0; k < kSize; ++k) {
        double sumRe = 0;
        double sumIm = 0;
        for (std::size_t n = 0; n < kSize; ++n) {
            const double angle = -2 * std::numbers::pi * static_cast<double>(k * n % kSize) / kSize;
            sumRe += inRe[n] * std::cos(angle) - inIm[n] * std::sin(angle);
            sumIm += inRe[n] * std::sin(angle) + inIm[n] * std::cos(angle);
        }
        EXPECT_NEAR(re[k], sumRe, 1e-12) << "bin " << k;
        EXPECT_NEAR(im[k], sumIm, 1e-12) << "bin " << k;
    }
}

constexpr int kRate = static_cast<int>(kSearchRate);

// The Morse of `text`, sent `times` over: enough sound for the search to
// follow a station for a while.
std::u16string sentOver(std::u16string_view text, int times) {
    std::u16string morse;
    for (int i = 0; i < times; ++i) {
        morse += TextToMorse(text);
    }
    return morse;
}

// The tone the search follows after each window of `samples`.
std::vector<std::optional<double>> search(const std::vector<float>& samples) {
    ToneSearch search(kSearchRate);
    DelayLine<float> recent(kSearchWindow);
    std::vector<std::optional<double>> found;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        recent.push(samples[n]);
        if ((n + 1) % kSearchWindow == 0) {
            found.push_back(search.look(recent));
        }
    }
    return found;
}

std::vector<float> keyed(double toneHz, double snrDb, std::uint32_t seed) {
    testing::Keying keying;
    keying.toneHz = toneHz;
    keying.sampleRate = kRate;
    std::vector<float> samples = testing::synthesize(TextToMorse(u"CQ CQ DE G4KTW G4KTW K"), keying);
    testing::addNoise(samples, testing::noiseSigma(snrDb, keying.amplitude, kRate), seed);
    return samples;
}

struct ToneCase {
    double toneHz;
    double snrDb;
};

class ToneSearchTest : public ::testing::TestWithParam<ToneCase> {};

// Heard within the windows it takes (sooner if it stands clear, but never
// in the first: a tone lasts), and to a small part of the 2 Hz between
// bins from the first window it is heard in.
TEST_P(ToneSearchTest, FindsAKeyedToneInNoise) {
    const std::vector<std::optional<double>> found = search(keyed(GetParam().toneHz, GetParam().snrDb, 5));
    ASSERT_GT(found.size(), static_cast<std::size_t>(kWindowsToDetect));
    EXPECT_FALSE(found[0]);
    ASSERT_TRUE(found[kWindowsToDetect - 1]);
    std::size_t first = 1;
    while (!found[first]) {
        ++first;
    }
    for (std::size_t window = first; window < found.size(); ++window) {
        ASSERT_TRUE(found[window]);
        EXPECT_NEAR(*found[window], GetParam().toneHz, 0.5) << "window " << window;
    }
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneSearchTest,
                         ::testing::Values(ToneCase{310, 0}, ToneCase{700, 10}, ToneCase{833.3, -6},
                                           ToneCase{1190, 0}));

TEST(ToneSearchTest, NoiseAloneHasNoTone) {
    std::vector<float> samples(static_cast<std::size_t>(60 * kRate), 0.0F);
    testing::addNoise(samples, 0.5, 8);
    for (const std::optional<double>& tone : search(samples)) {
        EXPECT_FALSE(tone);
    }
}

// How clearly the station followed stood out after each window of
// `samples` (0 while it does not stand clear).
std::vector<double> clarities(const std::vector<float>& samples) {
    ToneSearch search(kSearchRate);
    DelayLine<float> recent(kSearchWindow);
    std::vector<double> clarity;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        recent.push(samples[n]);
        if ((n + 1) % kSearchWindow == 0) {
            search.look(recent);
            EXPECT_EQ(search.clarity() > 0, search.clear());
            clarity.push_back(search.clarity());
        }
    }
    return clarity;
}

// A second station `db` against the first (none if not finite) at `hz`,
// sending from the start, its text `times` over.
void addSecondStation(std::vector<float>& samples, const testing::Keying& first, double db, double hz, int times) {
    if (!std::isfinite(db)) {
        return;
    }
    testing::Keying second = first;
    second.toneHz = hz;
    second.amplitude = first.amplitude * std::pow(10.0, db / 20);
    second.leadingSilence = 0;
    const std::vector<float> other = testing::synthesize(sentOver(u"TEST DE W1AW W1AW QST ", times), second);
    samples.resize(std::max(samples.size(), other.size()));
    for (std::size_t n = 0; n < other.size(); ++n) {
        samples[n] += other[n];
    }
}

struct ClearCase {
    double snrDb;
    double secondDb;  // a second station 300 Hz off, against the first; or none
    bool clear;       // whether the first stands clear within the first seconds
};

class ToneSearchClearTest : public ::testing::TestWithParam<ClearCase> {};

// Only a station far above the noise and any other stands clear, soon
// after it is found; a weak or crowded one never does, so the mixer keeps
// its long lag for it.
TEST_P(ToneSearchClearTest, StandsClearOnlyFarAboveTheNoiseAndOthers) {
    testing::Keying keying;
    keying.toneHz = 700;
    keying.sampleRate = kRate;
    std::vector<float> samples = testing::synthesize(sentOver(u"CQ CQ DE G4KTW G4KTW K ", 2), keying);
    addSecondStation(samples, keying, GetParam().secondDb, 1000, 3);
    testing::addNoise(samples, testing::noiseSigma(GetParam().snrDb, keying.amplitude, kRate), 4);
    const std::vector<double> clarity = clarities(samples);
    ASSERT_GT(clarity.size(), 12U);
    const std::vector<double> firstSeconds(clarity.begin(), clarity.begin() + kWindowsToDetect);
    EXPECT_EQ(*std::max_element(firstSeconds.begin(), firstSeconds.end()) > 0, GetParam().clear);
    if (!GetParam().clear) {
        EXPECT_EQ(*std::max_element(clarity.begin(), clarity.end()), 0);
    }
}

const double kNoSecond = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, ToneSearchClearTest,
                         ::testing::Values(ClearCase{30, kNoSecond, true}, ClearCase{20, kNoSecond, true},
                                           ClearCase{0, kNoSecond, true}, ClearCase{-6, kNoSecond, false},
                                           ClearCase{-10, kNoSecond, false}, ClearCase{30, -6, false}));

struct AloneCase {
    const char* name;
    double snrDb;
    double secondDb;  // a second station, against the first; or none
    double secondHz;
    std::optional<double> listenAt;
    bool alone;  // whether the first is heard alone once found
};

void PrintTo(const AloneCase& alone, std::ostream* out) { *out << alone.name; }

class ToneSearchAloneTest : public ::testing::TestWithParam<AloneCase> {};

// A station is alone only while no other stands out anywhere in the band,
// even outside the few hertz looked at around a chosen tone: once found,
// a station by itself is alone in nearly every window it sounds in, and
// one with a weaker station sending beside it in none.
TEST_P(ToneSearchAloneTest, IsAloneOnlyWithNoOtherStationInTheBand) {
    const AloneCase& heard = GetParam();
    testing::Keying keying;
    keying.toneHz = 700;
    keying.sampleRate = kRate;
    std::vector<float> samples = testing::synthesize(sentOver(u"CQ CQ DE G4KTW G4KTW K ", 2), keying);
    const std::size_t sounding = samples.size() - static_cast<std::size_t>(keying.trailingSilence * kRate);
    addSecondStation(samples, keying, heard.secondDb, heard.secondHz, 5);
    testing::addNoise(samples, testing::noiseSigma(heard.snrDb, keying.amplitude, kRate), 4);
    ToneSearch search(kSearchRate, heard.listenAt);
    DelayLine<float> recent(kSearchWindow);
    int found = 0;
    int alone = 0;
    for (std::size_t n = 0; n < sounding; ++n) {
        recent.push(samples[n]);
        if ((n + 1) % kSearchWindow == 0) {
            search.look(recent);
            found += search.hearing() ? 1 : 0;
            alone += search.alone() ? 1 : 0;
            EXPECT_TRUE(search.hearing() || !search.alone());
        }
    }
    ASSERT_GT(found, 12);
    if (heard.alone) {
        EXPECT_GE(alone, found - 2);
    } else {
        EXPECT_EQ(alone, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneSearchAloneTest,
                         ::testing::Values(AloneCase{"by_itself", 10, kNoSecond, 0, std::nullopt, true},
                                           AloneCase{"by_itself_in_noise", 0, kNoSecond, 0, std::nullopt, true},
                                           AloneCase{"by_itself_tone_chosen", 10, kNoSecond, 0, 700.0, true},
                                           AloneCase{"6_db_over_another_300_hz_off", 10, -6, 1000, std::nullopt, false},
                                           AloneCase{"6_db_over_another_100_hz_off", 10, -6, 800, std::nullopt, false},
                                           AloneCase{"6_db_over_another_100_hz_off_tone_chosen", 10, -6, 800, 700.0,
                                                     false}),
                         [](const ::testing::TestParamInfo<AloneCase>& info) { return std::string(info.param.name); });

// A steady carrier in noise of unit variance: `parts` of (seconds,
// amplitude, tone), one after the other, with the carrier's phase running
// on across them.
struct CarrierPart {
    double seconds;
    double amplitude;
    double hz;
};

std::vector<float> carrier(const std::vector<CarrierPart>& parts, std::uint32_t seed) {
    std::vector<float> samples;
    double phase = 0;
    for (const CarrierPart& part : parts) {
        const auto count = static_cast<std::size_t>(part.seconds * kRate);
        for (std::size_t n = 0; n < count; ++n) {
            samples.push_back(static_cast<float>(part.amplitude * std::sin(phase)));
            phase += 2 * std::numbers::pi * part.hz / kRate;
        }
    }
    testing::addNoise(samples, 1.0, seed);
    return samples;
}

// The windows that have ended `seconds` into the sound.
std::size_t windowsBy(double seconds) { return static_cast<std::size_t>(seconds * kRate / kSearchWindow); }

// A carrier of amplitude 1 stands some 290 times above noise of unit
// variance in the search's spectrum; 0.5 some 70 times, under the 100 a
// station must reach to stand clear and over the 50 it must keep to; 0.25
// some 20 times.
constexpr double kFarOver = 1.0;
constexpr double kBetween = 0.5;
constexpr double kUnder = 0.25;

struct LevelCase {
    const char* name;
    double firstAmplitude;  // for the first 4 s
    double thenAmplitude;   // for the next 6 s
    bool clearAtFirst;      // in the last window of the first part
    bool clearThen;         // in every window from 3 s into the second part
};

void PrintTo(const LevelCase& level, std::ostream* out) { *out << level.name; }

class ToneSearchKeepsClearTest : public ::testing::TestWithParam<LevelCase> {};

// A station that has stood clear stays clear while its keying swings its
// peak some dB lower, but not once it falls well below; one that was never
// so far above the noise does not stand clear at that lower level.
TEST_P(ToneSearchKeepsClearTest, StaysClearOnlyOnceClearAndNotFarBelow) {
    const LevelCase& level = GetParam();
    const std::vector<double> clarity =
        clarities(carrier({{4, level.firstAmplitude, 700}, {6, level.thenAmplitude, 700}}, 3));
    ASSERT_EQ(clarity.size(), windowsBy(10));
    EXPECT_EQ(clarity[windowsBy(4) - 1] > 0, level.clearAtFirst);
    // The average of the spectra takes some seconds to come down.
    for (std::size_t window = windowsBy(7) + 1; window < clarity.size(); ++window) {
        EXPECT_EQ(clarity[window] > 0, level.clearThen) << "window " << window;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ToneSearchKeepsClearTest,
                         ::testing::Values(LevelCase{"clear_then_somewhat_lower", kFarOver, kBetween, true, true},
                                           LevelCase{"clear_then_far_lower", kFarOver, kUnder, true, false},
                                           LevelCase{"never_clear_at_the_lower_level", kBetween, kBetween, false,
                                                     false}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// The first windows, the station heard weakly, place its tone half a hertz
// off, as noise may; once it is loud, the step from that estimate is not
// held against it: it stands clear in the kClearWindowsToMix windows after
// it turned loud.
TEST(ToneSearchTest, AWeakStartsEstimateDoesNotHoldBackStandingClear) {
    const std::vector<double> clarity = clarities(carrier({{2, 0.35, 699.4}, {4, 2, 700}}, 5));
    ASSERT_EQ(clarity.size(), windowsBy(6));
    const std::size_t firstLoud = windowsBy(2) + 1;
    for (std::size_t window = 0; window < firstLoud + kClearWindowsToMix - 1; ++window) {
        EXPECT_EQ(clarity[window], 0) << "window " << window;
    }
    for (std::size_t window = firstLoud + kClearWindowsToMix - 1; window < clarity.size(); ++window) {
        EXPECT_GT(clarity[window], 0) << "window " << window;
    }
}

TEST(ToneSearchTest, NoiseAloneNeverStandsClear) {
    std::vector<float> samples(static_cast<std::size_t>(60 * kRate), 0.0F);
    testing::addNoise(samples, 0.5, 9);
    const std::vector<double> clarity = clarities(samples);
    EXPECT_EQ(*std::max_element(clarity.begin(), clarity.end()), 0);
}

TEST(ToneSearchTest, TonesOutsideTheBandAreNotTaken) {
    for (const double hz : {200.0, 1500.0}) {
        std::vector<float> samples = keyed(hz, 10, 9);
        for (const std::optional<double>& tone : search(samples)) {
            EXPECT_FALSE(tone) << hz << " Hz";
        }
    }
}

// One station stops and another begins elsewhere: the search holds to the
// first for some seconds after it fell silent, so that a pause does not
// carry it off, and then follows the second.
TEST(ToneSearchTest, TakesAnotherStationOnlyOnceTheFirstIsSilent) {
    std::vector<float> samples = keyed(600, 10, 1);
    // The second's first mark, after its half second of silence.
    const std::size_t keyingStarts = (samples.size() + kRate / 2) / kSearchWindow;
    for (std::uint32_t seed : {2U, 3U, 4U}) {
        const std::vector<float> second = keyed(950, 10, seed);
        samples.insert(samples.end(), second.begin(), second.end());
    }
    const std::vector<std::optional<double>> found = search(samples);
    const std::size_t windowsPerSecond = kRate / kSearchWindow + 1;
    ASSERT_GT(found.size(), keyingStarts + 16 * windowsPerSecond);
    for (std::size_t window = keyingStarts; window < keyingStarts + 4 * windowsPerSecond; ++window) {
        ASSERT_TRUE(found[window]);
        EXPECT_NEAR(*found[window], 600, 0.5) << "window " << window;
    }
    for (std::size_t window = keyingStarts + 16 * windowsPerSecond; window < found.size(); ++window) {
        ASSERT_TRUE(found[window]);
        EXPECT_NEAR(*found[window], 950, 0.5) << "window " << window;
    }
}

// A drifting tone is placed where it is now, not where the average of the
// last seconds of spectra puts it.
TEST(ToneSearchTest, AllowsForTheDriftOfTheToneFollowed) {
    testing::Keying keying;
    keying.toneHz = 700;
    keying.toneEndHz = 730;  // 1 Hz a second, over 30 s
    keying.sampleRate = kRate;
    keying.leadingSilence = 0;
    keying.trailingSilence = 0;
    const std::u16string morse = sentOver(u"CQ CQ DE G4KTW G4KTW K ", 4);
    std::vector<float> samples = testing::synthesize(morse, keying);
    const double seconds = static_cast<double>(samples.size()) / kRate;
    samples.resize(std::size_t{30} * kRate);
    testing::addNoise(samples, testing::noiseSigma(0, keying.amplitude, kRate), 4);
    ToneSearch search(kSearchRate);
    DelayLine<float> recent(kSearchWindow);
    double worst = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        recent.push(samples[n]);
        if ((n + 1) % kSearchWindow == 0 && search.look(recent) && n > std::size_t{10} * kRate) {
            // The middle of the newest window.
            const double at = (static_cast<double>(n) - kSearchWindow / 2.0) / kRate;
            worst = std::max(worst, std::abs(search.toneAt(0.5) - (700 + 30 * at / seconds)));
        }
    }
    // The average alone lags the tone by some 0.9 Hz here.
    EXPECT_LT(worst, 0.6);
}

// In the first seconds a louder station that stays the strongest is taken
// over one that happened to stand out first.
TEST(ToneSearchTest, TakesTheLouderOfTwoStationsHeardInTheFirstSeconds) {
    testing::Keying weaker;
    weaker.toneHz = 1000;
    weaker.sampleRate = kRate;
    weaker.amplitude = 0.25;
    weaker.leadingSilence = 0;
    const std::u16string morse = sentOver(u"TEST DE W1AW W1AW QST ", 3);
    std::vector<float> samples = testing::synthesize(morse, weaker);
    testing::Keying louder = weaker;
    louder.toneHz = 700;
    louder.amplitude = 0.5;
    louder.leadingSilence = 3;  // after the weaker is found
    const std::vector<float> other = testing::synthesize(morse, louder);
    samples.resize(std::max(samples.size(), other.size()));
    for (std::size_t n = 0; n < other.size(); ++n) {
        samples[n] += other[n];
    }
    testing::addNoise(samples, testing::noiseSigma(10, louder.amplitude, kRate), 6);
    const std::vector<std::optional<double>> found = search(samples);
    ASSERT_GT(found.size(), 30U);
    ASSERT_TRUE(found[kWindowsToDetect]);
    EXPECT_NEAR(*found[kWindowsToDetect], 1000, 0.5);
    for (std::size_t window = 16; window < found.size(); ++window) {
        ASSERT_TRUE(found[window]);
        EXPECT_NEAR(*found[window], 700, 0.5) << "window " << window;
    }
}

struct SecondStation {
    double apartHz;
    double louderDb;
};

class ToneSearchHoldTest : public ::testing::TestWithParam<SecondStation> {};

// A second station that begins while the first sends, however loud, is
// not taken: the first is followed to its end.
TEST_P(ToneSearchHoldTest, KeepsToTheFirstStationWhileItSends) {
    std::vector<float> samples = keyed(700, 10, 1);
    for (std::uint32_t seed : {2U, 3U}) {
        const std::vector<float> more = keyed(700, 10, seed);
        samples.insert(samples.end(), more.begin(), more.end());
    }
    testing::Keying keying;
    keying.toneHz = 700 + GetParam().apartHz;
    keying.sampleRate = kRate;
    keying.amplitude *= std::pow(10.0, GetParam().louderDb / 20);
    keying.leadingSilence = 6;
    keying.wpm = 25;
    const std::vector<float> second = testing::synthesize(TextToMorse(u"TEST DE W1AW W1AW QST QST 1234 5678"), keying);
    for (std::size_t n = 0; n < std::min(samples.size(), second.size()); ++n) {
        samples[n] += second[n];
    }
    const std::vector<std::optional<double>> found = search(samples);
    ASSERT_GT(found.size(), static_cast<std::size_t>(kWindowsToDetect));
    for (std::size_t window = kWindowsToDetect; window < found.size(); ++window) {
        ASSERT_TRUE(found[window]);
        EXPECT_NEAR(*found[window], 700, 0.5) << "window " << window;
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, ToneSearchHoldTest,
                         ::testing::Values(SecondStation{100, 6}, SecondStation{-100, 0}, SecondStation{300, 6},
                                           SecondStation{-300, 12}, SecondStation{30, 6}));

}  // namespace
}  // namespace keytalk::decoding
