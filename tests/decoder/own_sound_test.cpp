// Keytalk's own sound, as the window plays it and saves it, must read back
// exactly: at every speed and Farnsworth spacing the program offers, at the
// usual sample rates, for short and long texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/morse_decoder.h"
#include "morse/morse_codec.h"
#include "sound/morse_sound.h"

namespace keytalk {
namespace {

struct OwnText {
    const char* name;  // for the test's name
    std::u16string_view text;
};

constexpr std::array kTexts{
    OwnText{"Sos", u"SOS"},
    OwnText{"Call16", u"CQ CQ DE G4KTW K"},
    OwnText{"Mixed54", u"QUICK FOX: 1234567890 JUMPS, (OVER) LAZY DOG'S 73 = K?"},
};

struct OwnSoundCase {
    double wpm = 20;
    double effectiveWpm = 20;
    int sampleRate = 48000;
    OwnText text;
};

// The sound goes through 16-bit PCM as a saved file does, and comes back as
// a reader of that file sees it (full scale is 32768, as libsndfile
// normalises). Rendered and decoded a buffer at a time, so no case holds
// its whole sound.
std::u16string decodeOwnSound(const std::u16string& morse, const SoundSettings& settings, int sampleRate) {
    constexpr std::size_t kBuffer = 4096;
    MorseSound sound(morse, settings, sampleRate);
    MorseDecoder decoder(sampleRate);
    std::vector<float> buffer(kBuffer);
    std::u16string decoded;
    while (!sound.finished()) {
        const std::size_t made = sound.render(buffer);
        for (std::size_t n = 0; n < made; ++n) {
            buffer[n] = static_cast<float>(toPcm16(buffer[n])) / 32768.0F;
        }
        decoder.feed(std::span(buffer).first(made));
        decoded += decoder.takeText();
    }
    decoder.finish();
    return decoded + decoder.takeText();
}

void PrintTo(const OwnSoundCase& c, std::ostream* out) {
    *out << c.wpm << " WPM at " << c.effectiveWpm << ", " << c.sampleRate << " Hz, " << c.text.name;
}

class OwnSoundTest : public ::testing::TestWithParam<OwnSoundCase> {};

TEST_P(OwnSoundTest, ReadsBackExactly) {
    const OwnSoundCase& param = GetParam();
    SoundSettings settings;  // the program's own tone and volume
    settings.wpm = param.wpm;
    settings.effectiveWpm = param.effectiveWpm;
    const std::u16string morse = TextToMorse(param.text.text);
    const std::u16string decoded = decodeOwnSound(morse, settings, param.sampleRate);
    // Compared as Morse text, so that a group the table does not hold still
    // shows; the plain text says at a glance where it went wrong.
    EXPECT_TRUE(decoded == morse) << "sent " << ::testing::PrintToString(std::u16string(param.text.text)) << ", read "
                                  << ::testing::PrintToString(MorseToText(decoded)) << "\n  as Morse "
                                  << ::testing::PrintToString(decoded);
}

std::vector<OwnSoundCase> ownSoundCases() {
    // Farnsworth pairs: character speed, then the slower overall speed.
    constexpr std::array<std::array<double, 2>, 8> kFarnsworth{{
        {18, 5},
        {20, 10},
        {25, 15},
        {12, 8},
        {15, 5},
        {30, 18},
        {40, 20},
        {60, 25},
    }};
    std::vector<std::array<double, 2>> speeds;
    for (int wpm = 5; wpm <= 60; ++wpm) {
        speeds.push_back({static_cast<double>(wpm), static_cast<double>(wpm)});
    }
    speeds.insert(speeds.end(), kFarnsworth.begin(), kFarnsworth.end());
    std::vector<OwnSoundCase> cases;
    for (const auto& [wpm, effective] : speeds) {
        for (const int rate : {8000, 44100, 48000}) {
            for (const OwnText& text : kTexts) {
                cases.push_back({wpm, effective, rate, text});
            }
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<OwnSoundCase>& info) {
    const OwnSoundCase& c = info.param;
    std::string name = "Wpm" + std::to_string(static_cast<int>(c.wpm));
    if (c.effectiveWpm < c.wpm) {
        name += "At" + std::to_string(static_cast<int>(c.effectiveWpm));
    }
    return name + "_" + std::to_string(c.sampleRate) + "Hz_" + c.text.name;
}

INSTANTIATE_TEST_SUITE_P(Table, OwnSoundTest, ::testing::ValuesIn(ownSoundCases()), caseName);

}  // namespace
}  // namespace keytalk
