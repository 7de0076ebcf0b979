#include "decoder/keying_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "baseband.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"
#include "morse/morse_facts.h"

namespace keytalk::decoding {
namespace {

constexpr double kRate = 500;
constexpr std::u16string_view kText = u"CQ CQ DE G4KTW K = UR RST 579 IN WARM SUNNY BATH. HW? 73";

struct ReaderCase {
    const char* name;
    double wpm;
    double jitter;
    bool phaseRestarts;
    double noisePower;  // per sample, of a tone of amplitude 1
    double withinDots;  // how near each length comes
    bool coherent;      // whether the reader should hear the phase run on
};

void PrintTo(const ReaderCase& reader, std::ostream* out) { *out << reader.name; }

struct Heard {
    std::vector<testing::SampledSpan> keyed;
    std::vector<Segment> decided;
    bool coherent = false;
};

Heard read(const ReaderCase& reading) {
    testing::Keying keying;
    keying.wpm = reading.wpm;
    keying.jitter = reading.jitter;
    Heard heard;
    heard.keyed = testing::sampledSpans(testing::keyedSpans(TextToMorse(kText), keying), kRate);
    testing::Baseband signal;
    signal.phaseRestarts = reading.phaseRestarts;
    signal.noisePower = reading.noisePower;
    const double dot = dotSeconds(reading.wpm) * kRate;
    KeyingReader reader(kRate);
    reader.setTiming({dot, kCharacterGapUnits * dot, reading.jitter > 0 ? 0.12 : 0.02});
    reader.setLevels(signal.amplitude, reading.noisePower);
    for (const std::complex<float> sample : testing::baseband(heard.keyed, signal, 250, 500)) {
        reader.push(sample, heard.decided);
    }
    reader.finish(heard.decided);
    heard.coherent = reader.coherent();
    return heard;
}

class KeyingReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// The silence before the first mark is no segment; the silence after the
// last is one gap.
TEST_P(KeyingReaderTest, DecidesTheMarksAndGapsKeyed) {
    const Heard heard = read(GetParam());
    ASSERT_EQ(heard.decided.size(), heard.keyed.size() + 1);
    const double within = GetParam().withinDots * dotSeconds(GetParam().wpm) * kRate + 2;
    for (std::size_t i = 0; i < heard.keyed.size(); ++i) {
        EXPECT_EQ(heard.decided[i].keyed, heard.keyed[i].keyed) << "span " << i;
        EXPECT_NEAR(heard.decided[i].length, heard.keyed[i].length, within) << "span " << i;
    }
    EXPECT_FALSE(heard.decided.back().keyed);
}

TEST_P(KeyingReaderTest, LearnsWhetherThePhaseRunsOn) { EXPECT_EQ(read(GetParam()).coherent, GetParam().coherent); }

INSTANTIATE_TEST_SUITE_P(Cases, KeyingReaderTest,
                         ::testing::Values(ReaderCase{"clean_phase_running_on", 20, 0, false, 0, 0.05, true},
                                           ReaderCase{"clean_phase_restarting", 20, 0, true, 0, 0.05, false},
                                           ReaderCase{"clean_hand_sent", 15, 0.15, true, 0, 0.05, false},
                                           ReaderCase{"noisy_phase_running_on", 25, 0, false, 1, 0.3, true},
                                           ReaderCase{"noisy_phase_restarting", 25, 0, true, 1, 0.3, false},
                                           ReaderCase{"noisy_at_5_wpm", 5, 0, false, 4, 0.3, true}),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// A tone that steps down or up by 30 dB mid-sound, as when the sender's
// power or the path changes, is followed within a character or two: no
// more than a mark or gap is lost around the step, and none after it.
class KeyingReaderStepTest : public ::testing::TestWithParam<double> {};

TEST_P(KeyingReaderStepTest, FollowsAStepInLevel) {
    testing::Keying keying;
    keying.wpm = 20;
    const std::vector<testing::SampledSpan> keyed =
        testing::sampledSpans(testing::keyedSpans(TextToMorse(kText), keying), kRate);
    testing::Baseband signal;
    signal.phaseRestarts = true;
    std::vector<std::complex<float>> samples = testing::baseband(keyed, signal, 250, 500);
    const auto gain = static_cast<float>(std::pow(10.0, GetParam() / 20));
    for (std::size_t n = samples.size() / 3; n < samples.size(); ++n) {
        samples[n] *= gain;
    }
    const double dot = dotSeconds(keying.wpm) * kRate;
    KeyingReader reader(kRate);
    reader.setTiming({dot, kCharacterGapUnits * dot, 0.02});
    reader.setLevels(signal.amplitude, 1e-6);
    std::vector<Segment> decided;
    for (const std::complex<float> sample : samples) {
        reader.push(sample, decided);
    }
    reader.finish(decided);
    const auto marks = [](const auto& spans) {
        return std::count_if(spans.begin(), spans.end(), [](const auto& span) { return span.keyed; });
    };
    EXPECT_NEAR(static_cast<double>(marks(decided)), static_cast<double>(marks(keyed)), 2);
    // After the step's first few characters, every mark and gap is there.
    ASSERT_GE(decided.size(), 40U);
    for (std::size_t i = 1; i <= 40; ++i) {
        const Segment& last = decided[decided.size() - 1 - i];
        const testing::SampledSpan& sent = keyed[keyed.size() - i];
        EXPECT_EQ(last.keyed, sent.keyed) << i << " from the end";
        EXPECT_NEAR(last.length, sent.length, 0.1 * dot + 2) << i << " from the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, KeyingReaderStepTest, ::testing::Values(-30.0, -20.0, 30.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return (info.param < 0 ? "down_" : "up_") +
                                    std::to_string(static_cast<int>(std::abs(info.param))) + "_db";
                         });

// The sound the reader hears in the tests below: the text keyed at 20 WPM
// with its phase restarting, changed by `alter`, then read by a reader
// told whether its station is alone in the band.
template <typename Alter>
std::vector<Segment> readAltered(const std::vector<testing::SampledSpan>& keyed, bool alone, Alter alter) {
    testing::Baseband signal;
    signal.phaseRestarts = true;
    std::vector<std::complex<float>> samples = testing::baseband(keyed, signal, 250, 500);
    alter(samples);
    const double dot = dotSeconds(20) * kRate;
    KeyingReader reader(kRate);
    reader.setTiming({dot, kCharacterGapUnits * dot, 0.02});
    reader.setLevels(signal.amplitude, 1e-6);
    reader.setAlone(alone);
    std::vector<Segment> decided;
    for (const std::complex<float> sample : samples) {
        reader.push(sample, decided);
    }
    reader.finish(decided);
    return decided;
}

std::vector<testing::SampledSpan> keyedAt20Wpm(std::u16string_view text) {
    testing::Keying keying;
    keying.wpm = 20;
    return testing::sampledSpans(testing::keyedSpans(TextToMorse(text), keying), kRate);
}

// Every mark and gap keyed is decided, to within a tenth of a dot; the
// silence after the last is one gap more.
void expectAllDecided(const std::vector<Segment>& decided, const std::vector<testing::SampledSpan>& keyed) {
    ASSERT_EQ(decided.size(), keyed.size() + 1);
    const double dot = dotSeconds(20) * kRate;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        EXPECT_EQ(decided[i].keyed, keyed[i].keyed) << "span " << i;
        EXPECT_NEAR(decided[i].length, keyed[i].length, 0.1 * dot + 2) << "span " << i;
    }
}

// A tone alone in the band that fades 20 dB down and back each 2 s, as a
// path does when it fades fast, is followed all the way down: each mark
// in a fade is judged against the faded marks beside it, not against the
// loud ones a few dots off.
TEST(KeyingReaderTest, FollowsADeepFadeOfAStationAlone) {
    const std::vector<testing::SampledSpan> keyed = keyedAt20Wpm(kText);
    const std::vector<Segment> decided = readAltered(keyed, true, [](std::vector<std::complex<float>>& samples) {
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double dip = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) / kRate);
            samples[n] *= static_cast<float>(std::pow(10.0, -20 * dip / 20));
        }
    });
    expectAllDecided(decided, keyed);
}

struct IntruderCase {
    const char* name;
    bool alone;       // what the reader is told
    double hz;        // the intruder's tone against the station read
    double db;        // its level against the station read
    double burstDot;  // 0 for a keyed station; else bursts this share of a dot long,
    int burstEvery;   // ... one every this many samples
};

void PrintTo(const IntruderCase& intruder, std::ostream* out) { *out << intruder.name; }

class KeyingReaderIntruderTest : public ::testing::TestWithParam<IntruderCase> {};

// What leaks into the station's gaps from a weaker station beside it, or
// short bursts a crash leaves, is not taken for the station faded: none
// of it reads as a mark, whether or not the station is heard alone.
TEST_P(KeyingReaderIntruderTest, ReadsNothingOfAnIntruder) {
    const IntruderCase& intruder = GetParam();
    const std::vector<testing::SampledSpan> keyed = keyedAt20Wpm(kText);
    const std::vector<Segment> decided =
        readAltered(keyed, intruder.alone, [&](std::vector<std::complex<float>>& samples) {
            const double gain = std::pow(10.0, intruder.db / 20);
            const double turn = 2 * std::numbers::pi * intruder.hz / kRate;
            if (intruder.burstDot == 0) {
                testing::Keying other;
                other.wpm = 24;
                const std::vector<std::complex<float>> second = testing::baseband(
                    testing::sampledSpans(
                        testing::keyedSpans(TextToMorse(u"TEST DE W1AW W1AW QST QST 1234 5678 VVV"), other), kRate),
                    {}, 400, 0);
                for (std::size_t n = 0; n < std::min(samples.size(), second.size()); ++n) {
                    samples[n] += second[n] * std::complex<float>(std::polar(gain, turn * static_cast<double>(n)));
                }
                return;
            }
            const auto burst = static_cast<std::size_t>(std::lround(intruder.burstDot * dotSeconds(20) * kRate));
            for (std::size_t start = 40; start + burst < samples.size();
                 start += static_cast<std::size_t>(intruder.burstEvery)) {
                for (std::size_t n = start; n < start + burst; ++n) {
                    samples[n] += std::complex<float>(std::polar(gain, turn * static_cast<double>(n)));
                }
            }
        });
    expectAllDecided(decided, keyed);
}

INSTANTIATE_TEST_SUITE_P(Intruders, KeyingReaderIntruderTest,
                         ::testing::Values(IntruderCase{"station_6_db_down_60_hz_off_alone", true, 60, -6, 0, 0},
                                           IntruderCase{"station_6_db_down_60_hz_off_crowded", false, 60, -6, 0, 0},
                                           IntruderCase{"station_10_db_down_100_hz_off_alone", true, 100, -10, 0, 0},
                                           IntruderCase{"bursts_10_db_down_alone", true, 90, -10, 0.2, 97}),
                         [](const ::testing::TestParamInfo<IntruderCase>& info) {
                             return std::string(info.param.name);
                         });

// While a gap goes on after a mark, and could yet turn out any length,
// the reader says how long it has lasted; only its end decides it.
TEST(KeyingReaderTest, ReportsTheGapInProgress) {
    KeyingReader reader(kRate);
    reader.setTiming({30, 90, 0.02});
    reader.setLevels(1, 0);
    std::vector<Segment> decided;
    for (const std::complex<float> sample : testing::baseband({{true, 90}}, {}, 250, 0)) {
        reader.push(sample, decided);
    }
    std::vector<int> inProgress;
    for (int i = 0; i < 1500; ++i) {
        reader.push({}, decided);
        inProgress.push_back(reader.gapInProgress().value_or(0));
    }
    ASSERT_EQ(decided.size(), 1U);
    EXPECT_TRUE(decided[0].keyed);
    EXPECT_NEAR(decided[0].length, 90, 2);
    // A sample of silence more, a sample more of gap.
    EXPECT_NEAR(inProgress[1499] - inProgress[999], 500, 2);
    reader.finish(decided);
    ASSERT_EQ(decided.size(), 2U);
    EXPECT_FALSE(decided[1].keyed);
    EXPECT_GE(decided[1].length, inProgress.back());
}

// A clear mark is decided once every reading still in the running agrees
// on it, before the longest gap after it has passed; in heavy noise
// the readings disagree for longer. Either way, after the half second
// the phase looks ahead.
TEST(KeyingReaderTest, DecidesAClearMarkSoonerThanANoisyOne) {
    const auto samplesToDecide = [](double noisePower) {
        KeyingReader reader(kRate);
        reader.setTiming({30, 90, 0.02});
        reader.setLevels(1, noisePower);
        testing::Baseband signal;
        signal.noisePower = noisePower;
        std::vector<Segment> decided;
        const auto sound = testing::baseband({{true, 90}}, signal, 250, 2000);
        const auto markEnds = static_cast<int>(sound.size()) - 2000;
        for (int i = 0; i < static_cast<int>(sound.size()); ++i) {
            reader.push(sound[static_cast<std::size_t>(i)], decided);
            if (std::any_of(decided.begin(), decided.end(), [](const Segment& s) { return s.keyed; })) {
                return i + 1 - markEnds;
            }
        }
        return 1'000'000;
    };
    const int lookAhead = 325;  // half the phase window and half the longest dot
    const int longestGap = 12 * 30;
    // Without noise every reading agrees before the longest gap is out;
    // in noise the full lag, a dash beyond it, is waited for.
    EXPECT_LT(samplesToDecide(0), lookAhead + longestGap);
    EXPECT_GT(samplesToDecide(2), lookAhead + longestGap);
}

TEST(KeyingReaderTest, WithoutTimingDecidesNothing) {
    KeyingReader reader(kRate);
    std::vector<Segment> decided;
    for (const std::complex<float> sample : testing::baseband({{true, 90}, {false, 30}, {true, 30}}, {}, 250, 250)) {
        reader.push(sample, decided);
    }
    reader.finish(decided);
    EXPECT_TRUE(decided.empty());
}

// A second reader started from what a first one heard reads coherently
// from its first mark on.
TEST(KeyingReaderTest, StartsFromWhatAnotherHeard) {
    KeyingReader first(kRate);
    first.setTiming({30, 90, 0.02});
    first.setLevels(1, 0.5);
    testing::Keying keying;
    std::vector<Segment> decided;
    testing::Baseband signal;
    signal.noisePower = 0.5;
    for (const std::complex<float> sample : testing::baseband(
             testing::sampledSpans(testing::keyedSpans(TextToMorse(kText), keying), kRate), signal, 250, 250)) {
        first.push(sample, decided);
    }
    ASSERT_TRUE(first.coherent());
    KeyingReader second(kRate);
    second.startFrom(first.hearing());
    EXPECT_TRUE(second.coherent());
    EXPECT_EQ(second.hearing().learnt.marks, first.hearing().learnt.marks);
}

}  // namespace
}  // namespace keytalk::decoding
