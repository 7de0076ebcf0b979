// A sender who changes speed is followed within a few characters: the text
// after the change reads back as sent, but for its first few characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoder/morse_decoder.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"

namespace keytalk {
namespace {

constexpr std::u16string_view kBefore = u"CQ CQ DE G4KTW G4KTW K = GM OM TNX FER CALL = UR RST 579 579 = NAME JUDY";
constexpr std::u16string_view kAfter =
    u"QTH NR OXFORD = RIG IS HOMEBREW 5 WATTS TO A ZEPP = WX IS FINE TEMP 23 C = HW? QSL VIA BURO = 73 ES GUD DX K";

struct SpeedChange {
    double before;
    double after;
};

std::string changeName(const ::testing::TestParamInfo<SpeedChange>& info) {
    return "from_" + std::to_string(static_cast<int>(info.param.before)) + "_to_" +
           std::to_string(static_cast<int>(info.param.after));
}

class SpeedChangeTest : public ::testing::TestWithParam<SpeedChange> {};

std::vector<float> changingSpeed(const SpeedChange& change) {
    testing::Keying first;
    first.wpm = change.before;
    first.trailingSilence = 0;
    std::vector<float> sound = testing::synthesize(TextToMorse(kBefore), first);
    testing::Keying second = first;
    second.wpm = change.after;
    second.leadingSilence = 7 * 1.2 / change.before;  // a word gap at the old speed
    second.trailingSilence = 0.5;
    const std::vector<float> later = testing::synthesize(TextToMorse(kAfter), second);
    sound.insert(sound.end(), later.begin(), later.end());
    return sound;
}

TEST_P(SpeedChangeTest, FollowsTheNewSpeedWithinAFewCharacters) {
    MorseDecoder decoder(testing::Keying{}.sampleRate);
    decoder.feed(changingSpeed(GetParam()));
    decoder.finish();
    const std::u16string read = MorseToText(decoder.takeText());
    // All but the first dozen characters after the change, exactly.
    const std::u16string tail(kAfter.substr(12));
    ASSERT_GE(read.size(), tail.size());
    EXPECT_EQ(read.substr(read.size() - tail.size()), tail) << "read " << ::testing::PrintToString(read);
}

INSTANTIATE_TEST_SUITE_P(Changes, SpeedChangeTest,
                         ::testing::Values(SpeedChange{15, 30}, SpeedChange{10, 20}, SpeedChange{18, 25},
                                           SpeedChange{30, 15}, SpeedChange{40, 8}),
                         changeName);

// A speeding up is caught while the text read since it is still held
// back, and that text is written afresh at the new speed: all of it reads
// right, taken in buffers of a tenth of a second as a listener takes it.
class SpeedingUpTest : public ::testing::TestWithParam<SpeedChange> {};

// The text of `sound`, taken in buffers of a tenth of a second.
std::u16string readInTenths(const std::vector<float>& sound) {
    const int rate = testing::Keying{}.sampleRate;
    MorseDecoder decoder(rate);
    std::u16string morse;
    const auto step = static_cast<std::size_t>(rate / 10);
    for (std::size_t start = 0; start < sound.size(); start += step) {
        decoder.feed(std::span(sound).subspan(start, std::min(step, sound.size() - start)));
        morse += decoder.takeText();
    }
    decoder.finish();
    morse += decoder.takeText();
    return MorseToText(morse);
}

TEST_P(SpeedingUpTest, ReadsEvenTheFirstWordsAfterTheChange) {
    EXPECT_EQ(readInTenths(changingSpeed(GetParam())), std::u16string(kBefore) + u" " + std::u16string(kAfter));
}

INSTANTIATE_TEST_SUITE_P(Changes, SpeedingUpTest,
                         ::testing::Values(SpeedChange{15, 30}, SpeedChange{10, 20}, SpeedChange{20, 40},
                                           SpeedChange{12, 30}),
                         changeName);

// A slowing down to a fifth of the speed or less is caught only after
// several of the slow characters, which the reader, at the old speed, cut
// into pieces: the text is held back until then, and the sound since the
// change read again at the new speed, so that all of it reads right.
class SlowingDownTest : public ::testing::TestWithParam<SpeedChange> {};

TEST_P(SlowingDownTest, ReadsEvenTheFirstWordsAfterTheChange) {
    EXPECT_EQ(readInTenths(changingSpeed(GetParam())), std::u16string(kBefore) + u" " + std::u16string(kAfter));
}

INSTANTIATE_TEST_SUITE_P(Changes, SlowingDownTest,
                         ::testing::Values(SpeedChange{50, 5}, SpeedChange{40, 8}, SpeedChange{45, 6}), changeName);

// Weak fast Morse, once its speed is found, holds it: a slower filter
// averages more of the noise away, which must not pass for a slowing down.
// (How soon the speed is first found is the warm-up's to say.)
class SteadyInNoiseTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SteadyInNoiseTest, KeepsTheSpeedOfWeakFastMorse) {
    testing::Keying keying;
    keying.wpm = 40;
    keying.seed = GetParam();
    std::u16string text;
    for (int i = 0; i < 4; ++i) {
        text += std::u16string(kBefore) + u" = " + std::u16string(kAfter) + u" = ";
    }
    std::vector<float> sound = testing::synthesize(TextToMorse(text), keying);
    testing::addNoise(sound, testing::noiseSigma(-10, keying.amplitude, keying.sampleRate), GetParam());

    MorseDecoder decoder(keying.sampleRate);
    const auto step = static_cast<std::size_t>(keying.sampleRate / 2);
    std::vector<double> held;  // from the first time the speed is right
    for (std::size_t start = 0; start < sound.size(); start += step) {
        decoder.feed(std::span(sound).subspan(start, std::min(step, sound.size() - start)));
        const std::optional<double> wpm = decoder.wpm();
        if (wpm && (!held.empty() || std::abs(*wpm - keying.wpm) < 0.1 * keying.wpm)) {
            held.push_back(*wpm);
        }
    }
    ASSERT_GT(held.size(), 100U) << "the speed was found late or never";
    const auto [slowest, fastest] = std::minmax_element(held.begin(), held.end());
    EXPECT_GT(*slowest, 0.75 * keying.wpm);
    EXPECT_LT(*fastest, 1.3 * keying.wpm);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SteadyInNoiseTest, ::testing::Range(1U, 7U));

}  // namespace
}  // namespace keytalk
