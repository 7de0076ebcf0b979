#include <gtest/gtest.h>

#include <sndfile.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "sound_file_test_support.h"
#include "soundfile/sound_file.h"

namespace keytalk {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeBytes;

// Channel c of frame f, as written by writeChannels: every channel its own
// ramp, so that a mix of the wrong frames or channels shows.
float channelSample(std::size_t frame, int channel) {
    return static_cast<float>(static_cast<double>(frame % 1000) / 2000.0 - 0.25 * channel);
}

void writeChannels(const fs::path& file, int channels, std::size_t frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            interleaved.push_back(channelSample(frame, channel));
        }
    }
    ASSERT_EQ(sf_writef_float(sound, interleaved.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(sound);
}

class MixDownTest : public ::testing::TestWithParam<int> {};

// More frames than one chunk of interleaved samples holds, read in pieces
// that do not divide it.
constexpr std::size_t kFrames = 70001;
constexpr std::size_t kPiece = 4099;

TEST_P(MixDownTest, AveragesTheChannelsOfEachFrame) {
    const int channels = GetParam();
    TempFolder folder;
    const fs::path file = folder / "channels.wav";
    ASSERT_NO_FATAL_FAILURE(writeChannels(file, channels, kFrames));

    SoundFileReader reader(file);
    EXPECT_EQ(reader.info().sampleRate, 44100);
    EXPECT_EQ(reader.info().channels, channels);
    EXPECT_EQ(reader.info().frames, kFrames);
    std::vector<float> mono;
    std::vector<float> piece(kPiece);
    while (const std::size_t got = reader.read(piece)) {
        mono.insert(mono.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    }
    ASSERT_EQ(mono.size(), kFrames);
    EXPECT_EQ(reader.position(), kFrames);
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel) {
            sum += channelSample(frame, channel);
        }
        ASSERT_FLOAT_EQ(mono[frame], sum / static_cast<float>(channels)) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, MixDownTest, ::testing::Values(1, 2, 5));

TEST(ReadAll, StopsWhenProgressSaysSoAndCountsFramesAgainstTheStatedTotal) {
    TempFolder folder;
    const fs::path file = folder / "tone.flac";
    testing::SineSource source(std::uint64_t{5} * 65536);
    ASSERT_EQ(saveSound(file, SoundFileFormat::Flac, source), Completion::Done);

    SoundFileReader reader(file);
    std::size_t sunk = 0;
    std::vector<std::uint64_t> totals;
    const Completion completion = reader.readAll([&](std::span<const float> chunk) { sunk += chunk.size(); },
                                                 [&](std::uint64_t done, std::uint64_t total) {
                                                     totals.push_back(total);
                                                     return done < std::uint64_t{2} * 65536;
                                                 });
    EXPECT_EQ(completion, Completion::Cancelled);
    EXPECT_EQ(sunk, 2U * 65536);
    EXPECT_EQ(reader.position(), 2U * 65536);
    EXPECT_EQ(totals, std::vector<std::uint64_t>(2, std::uint64_t{5} * 65536));
}

struct OpenFailureCase {
    const char* name;
    void (*make)(const fs::path& file);
    std::string reason;  // as reportOf words it, after the file
};

void PrintTo(const OpenFailureCase& row, std::ostream* out) { *out << row.name; }

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureTest, NamesTheFileAndTheReason) {
    TempFolder folder;
    const fs::path file = folder / "input.wav";
    GetParam().make(file);
    try {
        SoundFileReader reader(file);
        FAIL() << "opened " << file;
    } catch (const SoundFileError& error) {
        EXPECT_EQ(error.action(), SoundFileError::Action::Read);
        EXPECT_EQ(error.file(), file);
        EXPECT_EQ(testing::reportOf(error), "read " + file.string() + ": " + GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"text_named_like_a_sound_file",
                        [](const fs::path& file) { writeBytes(file, "Morse code is a method of sending text.\n"); },
                        "not a sound file"},
        OpenFailureCase{"empty_file", [](const fs::path& file) { writeBytes(file, ""); }, "not a sound file"},
        OpenFailureCase{"missing_file", [](const fs::path&) {}, "errno " + std::to_string(ENOENT)},
        OpenFailureCase{"folder", [](const fs::path& file) { fs::create_directory(file); },
                        "errno " + std::to_string(EISDIR)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keytalk
