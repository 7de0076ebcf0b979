/*
 * Keys known text as sound, feeds it to the decoder and compares the Morse that comes back, symbol
 * by symbol, with what was keyed. Text passes through TextToMorse and the synthesizer, noise may
 * then be added in place, and decode() joins the pieces of text the decoder hands out. Expected
 * values come from the same TextToMorse, so these tests judge the hearing of the sound, word
 * breaks included, and not the code table. Tests about delay, reported values or reuse drive a
 * MorseDecoder directly, since decode() hides its state. Noise is drawn from fixed seeds, so a
 * failure can be repeated.
 */
#include "decoder/morse_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"
#include "sound/morse_sound.h"

namespace keytalk {
namespace {

using testing::Keying;

// Zero can stand for "all at once" because it is no usable buffer size: a step of 0 would keep the
// feeding loop at the first sample for ever.
constexpr std::size_t kWholeSound = 0;

// Feeds `samples` in buffers of `bufferSize` (kWholeSound: all at once),
// taking the text after every buffer, and finishes.
std::u16string decode(const std::vector<float>& samples, int sampleRate, std::size_t bufferSize = 4096,
                      std::optional<double> listenAt = std::nullopt) {
    MorseDecoder decoder(sampleRate, listenAt);
    // The floor of 1 keeps the step above zero even when there are no samples; the loop then does
    // not run, and only finish() is called.
    const std::size_t step = bufferSize == kWholeSound ? std::max<std::size_t>(samples.size(), 1) : bufferSize;
    std::u16string morse;
    for (std::size_t at = 0; at < samples.size(); at += step) {
        // The last buffer is cut to what is left: 10000 samples in buffers of 4096 go in as 4096,
        // 4096 and 1808.
        decoder.feed(std::span(samples).subspan(at, std::min(step, samples.size() - at)));
        morse += decoder.takeText();
    }
    // The order matters: text that comes out only once the sound is known to have ended is picked
    // up by the take after finish(), and would be lost if the loop's takes were the last.
    decoder.finish();
    return morse + decoder.takeText();
}

// Takes plain text, not Morse. Tests that must key a group no character has call synthesize() with
// the Morse itself instead.
std::vector<float> sound(std::u16string_view text, const Keying& keying) {
    return testing::synthesize(TextToMorse(text), keying);
}

std::vector<float> silence(double seconds, int sampleRate) {
    // The count is cut to whole samples: 5 s at 8000 Hz gives 40000. Zeros also serve as the blank
    // that noise is added to when a test wants noise alone.
    return std::vector<float>(static_cast<std::size_t>(seconds * sampleRate), 0.0F);
}

// `more` must be another vector than `to`: growing `to` may move its samples while they are still
// being read.
void append(std::vector<float>& to, const std::vector<float>& more) { to.insert(to.end(), more.begin(), more.end()); }

// ---- Clean sound at every speed, tone and rate

struct CleanCase {
    // Becomes part of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::u16string text;
    // A dot lasts 1.2 / wpm seconds: 0.24 s at 5 WPM but 0.03 s at 40, which at 8000 Hz is just
    // 240 samples.
    double wpm;
    double toneHz;
    int sampleRate;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const CleanCase& clean, std::ostream* out) { *out << clean.name; }

class DecoderCleanSoundTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(DecoderCleanSoundTest, DecodesToTheMorseTextOfItsText) {
    const CleanCase& clean = GetParam();
    Keying keying;
    keying.wpm = clean.wpm;
    keying.toneHz = clean.toneHz;
    // The rate has to be set here and passed to decode() as well: the samples carry no rate, and a
    // mismatch would shift both tone and speed.
    keying.sampleRate = clean.sampleRate;
    EXPECT_EQ(decode(sound(clean.text, keying), clean.sampleRate), TextToMorse(clean.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderCleanSoundTest,
    ::testing::Values(CleanCase{"wpm5_700Hz_8kHz", u"CQ DE G4KTW", 5, 700, 8000},
                      CleanCase{"wpm12_300Hz_44100Hz", u"THE RIG IS 5 WATTS", 12, 300, 44100},
                      CleanCase{"wpm20_1200Hz_48kHz", u"NAME HERE IS JUDY, QTH OXFORD.", 20, 1200, 48000},
                      CleanCase{"wpm20_300Hz_8kHz", u"WX FINE 23 C HW?", 20, 300, 8000},
                      CleanCase{"wpm35_700Hz_48kHz", u"UR RST 579 579 BK", 35, 700, 48000},
                      CleanCase{"wpm40_1200Hz_8kHz", u"QSL VIA BURO = 73 ES GUD DX", 40, 1200, 8000},
                      CleanCase{"wpm40_300Hz_44100Hz", u"0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ", 40, 300, 44100},
                      CleanCase{"wpm5_1200Hz_48kHz", u"SOS E", 5, 1200, 48000}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

// ---- Buffer sizes

struct BufferCase {
    const char* name;
    int sampleRate;
    double snrDb;  // no noise when above 100
};

void PrintTo(const BufferCase& buffers, std::ostream* out) { *out << buffers.name; }

class DecoderBufferSizeTest : public ::testing::TestWithParam<BufferCase> {};

// Decoding the whole sound at once gives the reference, and the other sizes are held to that and
// not to the text keyed. This is what lets a case too noisy to be read without errors still prove
// that buffer edges change nothing.
TEST_P(DecoderBufferSizeTest, TextIsTheSameWhateverTheBufferSizes) {
    const BufferCase& buffers = GetParam();
    const std::u16string text = u"PSE QRS IF NEEDED: I AM NEW";
    Keying keying;
    keying.sampleRate = buffers.sampleRate;
    std::vector<float> samples = sound(text, keying);
    if (buffers.snrDb < 100) {
        testing::addNoise(samples, testing::noiseSigma(buffers.snrDb, keying.amplitude, buffers.sampleRate), 11);
    }
    const std::u16string whole = decode(samples, buffers.sampleRate, kWholeSound);
    // Only sound at 0 dB or better must also be read correctly. The clean cases, marked 200, pass
    // this test too.
    if (buffers.snrDb >= 0) {
        EXPECT_EQ(whole, TextToMorse(text));
    }
    // With buffers of one sample an edge falls after every sample, so any state not carried from
    // one feed() to the next would show.
    for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{4096}}) {
        EXPECT_EQ(decode(samples, buffers.sampleRate, size), whole) << "buffers of " << size;
    }
}

// At -10 dB the text has errors; they must be the same errors.
INSTANTIATE_TEST_SUITE_P(Cases, DecoderBufferSizeTest,
                         ::testing::Values(BufferCase{"clean_8kHz", 8000, 200}, BufferCase{"clean_48kHz", 48000, 200},
                                           BufferCase{"noisy_44100Hz", 44100, -10}),
                         [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

// ---- Timing

struct TimingCase {
    const char* name;
    // Held as Morse so that a case can include a group that is no character's, such as the nine
    // elements of "...---...".
    std::u16string morse;  // what is keyed, and what must come back
    Keying keying;
};

void PrintTo(const TimingCase& timing, std::ostream* out) { *out << timing.name; }

// Farnsworth timing keeps the characters at `wpm` and stretches the gaps between them until the
// whole runs at `effectiveWpm`. The decoder therefore can't take the length of a gap from the dot
// alone.
Keying withFarnsworth(double wpm, double effectiveWpm) {
    Keying keying;
    keying.wpm = wpm;
    keying.effectiveWpm = effectiveWpm;
    return keying;
}

// `jitter` is a fraction, 0.2 for the cases named 20 percent. Two seeds are used with it, so that
// passing does not hang on one lucky scatter of lengths.
Keying handSent(double jitter, std::uint32_t seed) {
    Keying keying;
    keying.jitter = jitter;
    keying.seed = seed;
    return keying;
}

Keying withLeadingSilence(double seconds) {
    Keying keying;
    keying.leadingSilence = seconds;
    return keying;
}

Keying gliding(double fromHz, double toHz) {
    Keying keying;
    keying.toneHz = fromHz;
    keying.toneEndHz = toHz;
    return keying;
}

class DecoderTimingTest : public ::testing::TestWithParam<TimingCase> {};

// The comparison is exact at both ends too: the five seconds of leading silence must not put a
// space before the first group.
TEST_P(DecoderTimingTest, DecodesWhatWasKeyed) {
    const TimingCase& timing = GetParam();
    EXPECT_EQ(decode(testing::synthesize(timing.morse, timing.keying), timing.keying.sampleRate), timing.morse);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderTimingTest,
    ::testing::Values(
        TimingCase{"word_breaks", TextToMorse(u"I AM AT HOME IN A TENT"), Keying{}},
        TimingCase{"six_element_groups", TextToMorse(u"OK, SO: 'HI' AT ME@HOME. WHY? (OR) YES."), Keying{}},
        TimingCase{"five_seconds_of_silence_first", TextToMorse(u"CQ CQ DE G4KTW"), withLeadingSilence(5)},
        TimingCase{"group_outside_the_table", u"...---...   " + TextToMorse(u"SOS SOS"), Keying{}},
        TimingCase{"farnsworth_20_at_10", TextToMorse(u"THE QUICK FOX IS AT HOME"), withFarnsworth(20, 10)},
        TimingCase{"farnsworth_35_at_8", TextToMorse(u"PARIS PARIS IN THE RAIN"), withFarnsworth(35, 8)},
        TimingCase{"hand_sent_20_percent", TextToMorse(u"NAME HERE IS JUDY, QTH NR OXFORD"), handSent(0.2, 5)},
        TimingCase{"hand_sent_20_percent_other_seed", TextToMorse(u"RIG IS HOMEBREW 5 WATTS"), handSent(0.2, 9)},
        TimingCase{"tone_gliding_up_40_hz", TextToMorse(u"WX IS FINE TEMP 23 C HW? QSL VIA BURO"), gliding(700, 740)},
        TimingCase{"tone_gliding_down_30_hz", TextToMorse(u"PSE QRS IF NEEDED I AM NEW TO 40 WPM"), gliding(500, 470)}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// The expected text has the one space between "G4KTW" and "PSE" that an ordinary word gap would
// give, however long the silence lasts.
TEST(MorseDecoderTest, LongPauseIsOneWordBreak) {
    Keying keying;
    std::vector<float> samples = sound(u"CQ CQ CQ DE G4KTW", keying);
    append(samples, silence(5, keying.sampleRate));
    append(samples, sound(u"PSE K", keying));
    EXPECT_EQ(decode(samples, keying.sampleRate), TextToMorse(u"CQ CQ CQ DE G4KTW PSE K"));
}

// One decoder hears all six stretches, each 2 WPM faster than the last. That is a rise of 12.5%
// from 16 to 18, falling to about 8% from 24 to 26, and no stretch may lose a group while the
// speed is learnt again.
TEST(MorseDecoderTest, FollowsTheSpeedAsItRises) {
    Keying keying;
    std::vector<float> samples;
    std::u16string text;
    for (const double wpm : {16.0, 18.0, 20.0, 22.0, 24.0, 26.0}) {
        keying.wpm = wpm;
        // The letter marks the stretch, so a failure shows at which speed reading broke down: 16
        // WPM gives 'A' + 6 = 'G', 18 gives 'I', and 26 gives 'Q'. The space at the end asks for a
        // word break between stretches.
        const std::u16string words = u"HERE IS " + std::u16string(1, static_cast<char16_t>(u'A' + wpm - 10)) + u" ";
        text += words;
        append(samples, sound(words, keying));
    }
    // No word follows the last stretch, so no break is expected after it.
    text.pop_back();
    EXPECT_EQ(decode(samples, keying.sampleRate), TextToMorse(text));
}

// ---- Noise

struct NoiseCase {
    const char* name;
    std::u16string text;
    double wpm;
    double toneHz;
    int sampleRate;
    std::uint32_t seed;
};

void PrintTo(const NoiseCase& noise, std::ostream* out) { *out << noise.name; }

class DecoderNoiseTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(DecoderNoiseTest, DecodesWithoutErrorAtSixDecibels) {
    const NoiseCase& noise = GetParam();
    const std::u16string& text = noise.text;
    Keying keying;
    keying.wpm = noise.wpm;
    keying.toneHz = noise.toneHz;
    keying.sampleRate = noise.sampleRate;
    std::vector<float> samples = sound(text, keying);
    // The deviation is worked out from the tone's amplitude and the sample rate, so 6 dB means the
    // same ratio for cases at different rates.
    testing::addNoise(samples, testing::noiseSigma(6, keying.amplitude, noise.sampleRate), noise.seed);
    EXPECT_EQ(decode(samples, noise.sampleRate), TextToMorse(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderNoiseTest,
    ::testing::Values(
        NoiseCase{"wpm20_700Hz_8kHz", u"CQ CQ DE G4KTW K = UR RST 579 IN WARM SUNNY BATH. HW?", 20, 700, 8000, 1},
        NoiseCase{"wpm12_450Hz_44100Hz", u"NAME HERE IS JUDY, QTH NR OXFORD", 12, 450, 44100, 2},
        NoiseCase{"wpm35_1100Hz_48kHz", u"QSL VIA BURO OR DIRECT (NOT QRZ) = 73 ES GUD DX", 35, 1100, 48000, 3},
        NoiseCase{"wpm5_800Hz_8kHz", u"CQ DE G4KTW K", 5, 800, 8000, 4}),
    [](const ::testing::TestParamInfo<NoiseCase>& info) { return std::string(info.param.name); });

// A tone whose phase runs on from mark to mark is heard with the phase the
// decoder follows; one that starts each mark afresh must not be. With a
// machine's timing every mark starts a whole number of dot pairs after the
// last, so the fresh starts look like a tone a few hertz off whose phase
// turns within each mark: at 645.83 Hz and 20 WPM, half a turn per pair.
// A hand's timing scatters them at random.
struct RestartCase {
    const char* name;
    // At 20 WPM a pair of dots takes 0.12 s, in which 645.83 Hz turns 77.5 times. A mark that
    // starts afresh is thus half a turn away from where a running phase would be, the hardest case
    // for a decoder that follows phase.
    double toneHz;
    double jitter;
};

void PrintTo(const RestartCase& restart, std::ostream* out) { *out << restart.name; }

class DecoderPhaseRestartTest : public ::testing::TestWithParam<RestartCase> {};

TEST_P(DecoderPhaseRestartTest, DecodesCleanAndAtSixDecibels) {
    const std::u16string text = u"PSE QRS IF NEEDED: I AM NEW TO 40 WPM KEYS. 'VY FB' = 73";
    Keying keying;
    keying.toneHz = GetParam().toneHz;
    keying.jitter = GetParam().jitter;
    keying.phaseRestarts = true;
    std::vector<float> samples = sound(text, keying);
    // The clean sound must be decoded first, because addNoise() changes the samples in place.
    EXPECT_EQ(decode(samples, keying.sampleRate), TextToMorse(text)) << "clean";
    testing::addNoise(samples, testing::noiseSigma(6, keying.amplitude, keying.sampleRate), 5);
    EXPECT_EQ(decode(samples, keying.sampleRate), TextToMorse(text)) << "at 6 dB";
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderPhaseRestartTest,
                         ::testing::Values(RestartCase{"machine_half_a_turn_per_pair", 645.83, 0},
                                           RestartCase{"hand_sent_15_percent", 640, 0.15}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) {
                             return std::string(info.param.name);
                         });

// Well under the noise the decoder relies on all it knows: the phase that
// runs on, the timing, and the table's groups.
TEST(MorseDecoderTest, DecodesWithoutErrorAtMinusEightDecibels) {
    const std::u16string text = u"CQ CQ DE G4KTW K = UR RST 579 IN WARM SUNNY BATH. HW? NAME HERE IS JUDY, QTH OXFORD";
    Keying keying;
    std::vector<float> samples = sound(text, keying);
    testing::addNoise(samples, testing::noiseSigma(-8, keying.amplitude, keying.sampleRate), 8);
    EXPECT_EQ(decode(samples, keying.sampleRate), TextToMorse(text));
}

// A station alone that fades 20 dB down and back each 2 s, as over a path
// that fades fast, is followed down into every fade: every group comes
// back whole. (Where the words break is not asked here: the gaps of a
// fading tone are still heard long, and words run together.)
TEST(MorseDecoderTest, ReadsEveryGroupOfAStationAloneInFastDeepFades) {
    Keying keying;
    const std::u16string text = u"CQ CQ DE G4KTW K = UR RST 579 IN WARM SUNNY BATH. HW?";
    std::vector<float> samples = sound(text, keying);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        // `dip` goes from 0 to 1 and back every 2 s, starting at full strength: 0 at the start,
        // 0.5 after half a second, 1 after one second.
        const double dip = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) / keying.sampleRate);
        // The first 20 is the depth of the fade in dB, the second turns dB into an amplitude
        // ratio; to change the depth, change only the first. At the bottom the gain is 10^-1 =
        // 0.1, halfway down about 0.32.
        samples[n] *= static_cast<float>(std::pow(10.0, -20 * dip / 20));
    }
    // Squeezes each run of spaces to one and drops those in front, so the three spaces of a word
    // break count the same as the one between characters. Both sides go through it. A character
    // split in two or joined to its neighbour still fails.
    const auto groups = [](const std::u16string& morse) {
        std::u16string spaced;
        for (const char16_t symbol : morse) {
            if (symbol != u' ' || (!spaced.empty() && spaced.back() != u' ')) {
                spaced += symbol;
            }
        }
        return spaced;
    };
    EXPECT_EQ(groups(decode(samples, keying.sampleRate)), groups(TextToMorse(text)));
}

// ---- How soon text comes

struct SoonCase {
    const char* name;
    double snrDb;
    std::uint32_t seed;
    double within;  // seconds of sound before the first text
};

void PrintTo(const SoonCase& soon, std::ostream* out) { *out << soon.name; }

class DecoderSoonTest : public ::testing::TestWithParam<SoonCase> {};

// Fed as live sound is, in 100 ms buffers, a station at 0 dB is read a few
// seconds after it starts, as soon as the speed could be learnt from it,
// and read right from its first character; even one that falls short of
// standing clear in the tone search now and then, once it has stood clear.
TEST_P(DecoderSoonTest, FirstTextComesSecondsAfterTheStart) {
    const std::u16string text = u"CQ CQ DE G4KTW G4KTW K = GM OM TNX FER CALL = UR RST 579 579 = NAME JUDY";
    Keying keying;
    keying.seed = GetParam().seed;
    std::vector<float> samples = sound(text, keying);
    testing::addNoise(samples, testing::noiseSigma(GetParam().snrDb, keying.amplitude, keying.sampleRate),
                      GetParam().seed);
    MorseDecoder decoder(keying.sampleRate);
    // A tenth of the sample rate is 100 ms of sound.
    const auto step = static_cast<std::size_t>(keying.sampleRate / 10);
    std::u16string morse;
    std::optional<double> firstText;
    for (std::size_t at = 0; at < samples.size(); at += step) {
        decoder.feed(std::span(samples).subspan(at, std::min(step, samples.size() - at)));
        morse += decoder.takeText();
        if (!firstText && !morse.empty()) {
            // Counts to the end of the buffer just fed, since the decoder had heard all of it by
            // then. This is time in the sound, not running time, so a slow machine does not affect
            // it.
            firstText = static_cast<double>(at + step) / keying.sampleRate;
        }
    }
    decoder.finish();
    // Text that came only from finish() leaves this empty and fails the test; it also guards the
    // dereference below.
    ASSERT_TRUE(firstText);
    EXPECT_LT(*firstText, GetParam().within);
    EXPECT_EQ(morse + decoder.takeText(), TextToMorse(text));
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderSoonTest,
                         ::testing::Values(SoonCase{"at_3_db", 3, 13, 5}, SoonCase{"at_0_db", 0, 11, 5},
                                           SoonCase{"at_0_db_other_noise", 0, 12, 5},
                                           SoonCase{"at_minus_1_db_not_always_clear", -1, 23, 6}),
                         [](const ::testing::TestParamInfo<SoonCase>& info) { return std::string(info.param.name); });

TEST(MorseDecoderTest, NoiseAloneDecodesToNothing) {
    std::vector<float> samples = silence(20, 8000);
    testing::addNoise(samples, 0.3, 21);
    EXPECT_EQ(decode(samples, 8000), u"");
}

TEST(MorseDecoderTest, SilenceDecodesToNothing) { EXPECT_EQ(decode(silence(3, 48000), 48000), u""); }

// ---- What it reports

TEST(MorseDecoderTest, ReportsTheSpeedAndToneItFollows) {
    MorseDecoder decoder(8000);
    // Before any sound both values are empty, not zero, so callers must check them before use.
    EXPECT_FALSE(decoder.wpm());
    EXPECT_FALSE(decoder.toneHz());
    Keying keying;
    keying.wpm = 18;
    keying.toneHz = 640;
    decoder.feed(sound(u"CQ CQ DE G4KTW G4KTW K = GM OM TNX FER CALL", keying));
    // Both are read while the sound is still open, with no finish() before, as a live display
    // would read them.
    ASSERT_TRUE(decoder.wpm());
    ASSERT_TRUE(decoder.toneHz());
    EXPECT_NEAR(*decoder.wpm(), 18, 0.5);
    EXPECT_NEAR(*decoder.toneHz(), 640, 1);
}

// Speed and tone both change greatly, 8 to 30 WPM and 500 to 900 Hz, so anything kept from the
// first sound would hinder the second. The only take is at the end: finish() must not drop waiting
// text, and the two texts join with no break put between them.
TEST(MorseDecoderTest, StartsAfreshAfterFinishKeepingTextNotTaken) {
    MorseDecoder decoder(8000);
    Keying slow;
    slow.wpm = 8;
    slow.toneHz = 500;
    decoder.feed(sound(u"TEST DE G4KTW", slow));
    decoder.finish();
    Keying fast;
    fast.wpm = 30;
    fast.toneHz = 900;
    decoder.feed(sound(u"QSL 73", fast));
    decoder.finish();
    EXPECT_EQ(decoder.takeText(), TextToMorse(u"TEST DE G4KTW") + TextToMorse(u"QSL 73"));
}

TEST(MorseDecoderTest, RejectsSampleRatesItCannotUse) {
    EXPECT_THROW(MorseDecoder{kMinDecoderSampleRate - 1}, std::invalid_argument);
    EXPECT_THROW(MorseDecoder{kMaxDecoderSampleRate + 1}, std::invalid_argument);
    EXPECT_NO_THROW(MorseDecoder{kMinDecoderSampleRate});
}

// The range includes both its ends. NaN is tried because it compares false with everything, so a
// check written as "below the least or above the greatest" would let it in; 0 must be refused too,
// not taken to mean that no tone was chosen.
TEST(MorseDecoderTest, RejectsToneToListenAtOutsideTheToneRange) {
    for (const double hz :
         {kMinListenAtHz - 0.1, kMaxListenAtHz + 0.1, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(MorseDecoder(8000, hz), std::invalid_argument) << hz;
    }
    for (const double hz : {kMinListenAtHz, 700.0, kMaxListenAtHz}) {
        EXPECT_NO_THROW(MorseDecoder(8000, hz)) << hz;
    }
}

// ---- Listening at a chosen tone

constexpr std::u16string_view kNearText = u"CQ CQ DE G4KTW G4KTW K = GM OM TNX FER CALL";
// The views point at string literals, which last for the whole program, so the test cases can hold
// them without a copy.
constexpr std::u16string_view kFarText = u"TEST DE W1AW W1AW QST 1234 ALL STATIONS BULLETIN";

// Infinity equals itself exactly, so twoStations() can test for it with a plain comparison.
constexpr double kNoNoise = std::numeric_limits<double>::infinity();

// Two stations, `apart` Hz apart, the second `louderDb` louder, in noise
// `snrDb` under the first.
std::vector<float> twoStations(double firstHz, double apart, double louderDb, double snrDb = 10) {
    Keying first;
    first.toneHz = firstHz;
    Keying second = first;
    second.toneHz = firstHz + apart;
    second.wpm = 23;
    second.seed = 4;
    // Decibels of amplitude: 6 dB louder is a factor of about 2. The noise is set by the first
    // station, so at 10 dB the second stands 16 dB above it.
    second.amplitude = first.amplitude * std::pow(10.0, louderDb / 20);
    std::vector<float> samples = sound(kNearText, first);
    const std::vector<float> other = sound(kFarText, second);
    // Pads the shorter sound with silence. This must come before the sum, which would otherwise
    // write past the end when the second station sends for longer.
    samples.resize(std::max(samples.size(), other.size()));
    for (std::size_t n = 0; n < other.size(); ++n) {
        samples[n] += other[n];
    }
    if (snrDb != kNoNoise) {
        // Added after the mixing, so that the noise also covers the stretch where only one station
        // is still sending.
        testing::addNoise(samples, testing::noiseSigma(snrDb, first.amplitude, first.sampleRate), 12);
    }
    return samples;
}

struct ListenCase {
    const char* name;
    double firstHz;
    double apart;
    double louderDb;
    // Need not be the station's exact tone: 670 Hz is 30 Hz from the station at 640 and 270 Hz
    // from the one at 940, so the first is followed.
    double listenAt;
    std::u16string_view expected;
    double snrDb = 10;
};

void PrintTo(const ListenCase& listen, std::ostream* out) { *out << listen.name; }

class DecoderListenAtTest : public ::testing::TestWithParam<ListenCase> {};

TEST_P(DecoderListenAtTest, FollowsOnlyTheStationAtTheChosenTone) {
    const ListenCase& listen = GetParam();
    EXPECT_EQ(
        decode(twoStations(listen.firstHz, listen.apart, listen.louderDb, listen.snrDb), 8000, 4096, listen.listenAt),
        TextToMorse(listen.expected));
}

INSTANTIATE_TEST_SUITE_P(Stations, DecoderListenAtTest,
                         ::testing::Values(ListenCase{"WeakerOne100HzBelowALouder", 700, 100, 6, 700, kNearText},
                                           ListenCase{"LouderOne100HzAbove", 700, 100, 6, 800, kFarText},
                                           ListenCase{"WeakerOne100HzAboveALouder", 900, -100, 6, 900, kNearText},
                                           ListenCase{"ToneAFewHertzOffTheChosen", 640, 300, 0, 670, kNearText},
                                           ListenCase{"NearTheLowestTone", 310, 150, 6, 300, kNearText},
                                           // With no noise, what the narrow filter lets through of the
                                           // louder must not be heard in the weaker one's gaps.
                                           ListenCase{"WeakerOneWithNoNoise", 700, 100, 6, 700, kNearText, kNoNoise}),
                         [](const ::testing::TestParamInfo<ListenCase>& info) { return std::string(info.param.name); });

// A weaker station keying first is taken before the louder one stands
// out; once the louder is taken, its text is read from its start, and none
// of the weaker's.
TEST(MorseDecoderTest, ReadsOnlyTheLouderStationThoughAWeakerOneKeyedFirst) {
    Keying louder;
    louder.toneHz = 700;
    louder.leadingSilence = 1;
    // Copied from the louder one, so its second of leading silence must be set back to 0 for it to
    // key first. Half the amplitude puts it 6 dB down.
    Keying weaker = louder;
    weaker.toneHz = 1000;
    weaker.wpm = 23;
    weaker.seed = 4;
    weaker.leadingSilence = 0;
    weaker.amplitude = louder.amplitude / 2;
    std::vector<float> samples = sound(kNearText, louder);
    const std::vector<float> other = sound(kFarText, weaker);
    samples.resize(std::max(samples.size(), other.size()));
    for (std::size_t n = 0; n < other.size(); ++n) {
        samples[n] += other[n];
    }
    EXPECT_EQ(decode(samples, 8000), TextToMorse(kNearText));
}

// Clean sound leaves no noise to hide its keying sidebands; those, far
// from the tone chosen, are not a station.
TEST(MorseDecoderTest, ListeningAtAnotherToneThanTheOnlyStationGivesNothing) {
    Keying keying;
    keying.toneHz = 700;
    const std::vector<float> samples = sound(kNearText, keying);
    for (const double listenAt : {500.0, 600.0, 800.0, 1000.0}) {
        EXPECT_EQ(decode(samples, 8000, 4096, listenAt), u"") << listenAt;
    }
    // Shows that the same sound is readable when listened to at its own tone, so the empty results
    // above come from the choice of tone.
    EXPECT_EQ(decode(samples, 8000, 4096, 700.0), TextToMorse(kNearText));
}

// ---- The program's own sound

TEST(MorseDecoderTest, ReadsWordBreaksInFarnsworthSoundFromMorseSound) {
    const std::u16string morse = TextToMorse(u"THE RIG IS AT HOME = 73 ES GUD DX");
    SoundSettings settings;
    settings.wpm = 25;
    settings.effectiveWpm = 10;
    settings.toneHz = 650;
    MorseSound generator(morse, settings, 44100);
    std::vector<float> samples(generator.totalSamples());
    // Makes sure the generator filled the whole buffer; a short render would leave zeros at the
    // end that look like silence. The 44100 given to the generator must match the rate given to
    // decode().
    ASSERT_EQ(generator.render(samples), samples.size());
    EXPECT_EQ(decode(samples, 44100), morse);
}

}  // namespace
}  // namespace keytalk
