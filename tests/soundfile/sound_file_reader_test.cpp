/*
 * Runs SoundFileReader on real files in a temporary folder, covering the mix to mono, reading in
 * chunks with progress, refusal of inputs that are not sound files, files cut short, and odd float
 * samples. Inputs come from libsndfile directly where a test needs several channels or exact float
 * values, and from saveSound with a SineSource where it needs a particular format. Each file must
 * be complete and closed before a reader opens it. The reader keeps a position, so successive read
 * and readAll calls carry on from where the last one stopped.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
    // For example, frame 1250 of channel 2 is 250 / 2000 - 0.25 × 2 = -0.375. Five channels (0 to
    // 4) span -1.0 to 0.4995; a sixth would pass -1.0 and be altered by the reader's limit at full
    // scale.
    return static_cast<float>(static_cast<double>(frame % 1000) / 2000.0 - 0.25 * channel);
}

// Stores 32-bit floats, so the samples come back without rounding. The ASSERT lines leave only
// this function, so a caller has to wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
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
    // sf_writef_float counts frames, not single samples: 70,001 frames of 5 channels are 350,005
    // floats but must return 70,001.
    ASSERT_EQ(sf_writef_float(sound, interleaved.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    // Closing completes the header and flushes the data, so it has to come before a reader opens
    // the file.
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
    // A return of 0 ends the loop. 70,001 is 17 × 4,099 + 318, so the last piece is short and only
    // its first 318 values are new; the rest of the buffer still holds the piece before.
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
        // ASSERT stops at the first wrong frame rather than reporting thousands of them. The
        // comparison allows a few units in the last place, so the order of the additions may
        // differ.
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
    // Progress is called after each chunk, with the frames done so far. The first call has 65,536
    // and returns true; the second has 131,072, which is not below the limit, and returns false.
    // Chunks already passed on still count, hence two chunks sunk and two totals of 327,680.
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

// The make function puts something at the given path, or nothing for the missing file. It is a
// plain function pointer, so a lambda used here cannot capture anything.
struct OpenFailureCase {
    const char* name;
    void (*make)(const fs::path& file);
    std::string reason;  // as reportOf words it, after the file
};

void PrintTo(const OpenFailureCase& row, std::ostream* out) { *out << row.name; }

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

// In a child with an alarm, so that a file that makes the open wait fails
// the row instead of hanging the suite.
TEST_P(OpenFailureTest, NamesTheFileAndTheReasonAtOnce) {
    TempFolder folder;
    const fs::path file = folder / "input.wav";
    GetParam().make(file);
    const std::string report = testing::reportFromChild([&]() -> std::string {
        // SIGALRM ends the child by default, so an open that blocks for 20 seconds yields no
        // matching report.
        alarm(20);
        try {
            SoundFileReader reader(file);
            return "opened";
        } catch (const SoundFileError& error) {
            return testing::reportOf(error);
        }
    });
    EXPECT_EQ(report, "read " + file.string() + ": " + GetParam().reason);
}

// bind creates the socket's entry in the file system, and that entry stays after close, so the
// reader later finds a socket at the path.
void makeSocket(const fs::path& file) {
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the terminating zero, which the copy below includes. A
    // temporary folder with a very long path fails here.
    ASSERT_LT(file.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, file.c_str(), file.native().size() + 1);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listening);
}

// A folder is reported through its errno, while pipes, devices and sockets get words of their own.
// The symbolic links show that the target is what gets judged. /dev/null reads as empty, yet must
// be called a device and not, like the empty file, "not a sound file".
INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"text_named_like_a_sound_file",
                        [](const fs::path& file) { writeBytes(file, "Morse code is a method of sending text.\n"); },
                        "not a sound file"},
        OpenFailureCase{"empty_file", [](const fs::path& file) { writeBytes(file, ""); }, "not a sound file"},
        OpenFailureCase{"missing_file", [](const fs::path&) {}, "errno " + std::to_string(ENOENT)},
        OpenFailureCase{"folder", [](const fs::path& file) { fs::create_directory(file); },
                        "errno " + std::to_string(EISDIR)},
        // Opening a pipe waits for a writer, reading /dev/zero never ends.
        OpenFailureCase{"named_pipe", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
                        "not a file: a pipe"},
        OpenFailureCase{"link_to_an_endless_device",
                        [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, "not a file: a device"},
        OpenFailureCase{"link_to_the_null_device", [](const fs::path& file) { fs::create_symlink("/dev/null", file); },
                        "not a file: a device"},
        OpenFailureCase{"socket", makeSocket, "not a file: a socket"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten seconds: an Ogg file's pages hold a second or more each.
constexpr std::uint64_t kToneSamples = std::uint64_t{10} * kSaveSampleRate + 4321;

// For a format that does not state its length, the reader of a cut file must report 0 frames,
// meaning unknown.
struct CutCase {
    const char* name;
    SoundFileFormat format;
    const char* fileName;
    bool statesItsLength;  // whether the header gives the length
};

void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }

class CutShortTest : public ::testing::TestWithParam<CutCase> {};

// Both CutShortTest tests below run for each row. The RF64 file is also named .wav, so its name
// does not tell it from plain WAV.
INSTANTIATE_TEST_SUITE_P(Formats, CutShortTest,
                         ::testing::Values(CutCase{"wav", SoundFileFormat::Wav, "cut.wav", true},
                                           CutCase{"rf64", SoundFileFormat::Rf64, "cut.wav", true},
                                           CutCase{"flac", SoundFileFormat::Flac, "cut.flac", true},
                                           CutCase{"ogg_vorbis", SoundFileFormat::OggVorbis, "cut.ogg", false},
                                           CutCase{"mp3", SoundFileFormat::Mp3, "cut.mp3", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts from the reader's current position, not from the start. A cut file must still finish as
// Done: the early end is told by endedEarly(), not by the completion value or an exception.
std::uint64_t framesReadOf(SoundFileReader& reader) {
    std::uint64_t frames = 0;
    EXPECT_EQ(reader.readAll([&frames](std::span<const float> chunk) { frames += chunk.size(); }), Completion::Done);
    return frames;
}

TEST_P(CutShortTest, ReadsWhatIsThereAndSaysItEndedEarly) {
    TempFolder folder;
    const fs::path file = folder / GetParam().fileName;
    testing::SineSource source(kToneSamples);
    ASSERT_EQ(saveSound(file, GetParam().format, source), Completion::Done);
    fs::resize_file(file, fs::file_size(file) / 2);

    SoundFileReader reader(file);
    // The stated length survives the cut, so it cannot be taken as the number of samples that can
    // be read. For Ogg there is no such total to compare with, and the early end must be noticed
    // in another way.
    EXPECT_EQ(reader.info().frames, GetParam().statesItsLength ? kToneSamples : 0);
    EXPECT_FALSE(reader.endedEarly()) << "not before the end";
    const std::uint64_t read = framesReadOf(reader);
    EXPECT_TRUE(reader.endedEarly());
    EXPECT_EQ(reader.position(), read);
    // Half the bytes are only roughly half the sound, hence the wide range. For WAV with N
    // samples, half the file is 22 + N bytes; less the 44 header bytes, that leaves about N / 2 -
    // 11 samples.
    EXPECT_GT(read, kToneSamples / 3);
    EXPECT_LT(read, kToneSamples * 2 / 3);
}

TEST_P(CutShortTest, CutWhileItIsReadSaysItEndedEarly) {
    TempFolder folder;
    const fs::path file = folder / GetParam().fileName;
    testing::SineSource source(kToneSamples);
    ASSERT_EQ(saveSound(file, GetParam().format, source), Completion::Done);

    SoundFileReader reader(file);
    std::vector<float> first(4096);
    ASSERT_EQ(reader.read(first), first.size());
    // The reader already has the file open and has read 4,096 samples, so the loss shows up only
    // in later reads. Those first samples are added to the count below because framesReadOf does
    // not see them.
    fs::resize_file(file, fs::file_size(file) / 2);
    const std::uint64_t read = first.size() + framesReadOf(reader);
    EXPECT_TRUE(reader.endedEarly());
    EXPECT_LT(read, kToneSamples * 3 / 4);
}

// Not a sign of a broken file: a NaN or an infinity in a float file, and
// samples past full scale.
TEST(ReadSamples, ReadsNonNumbersAsSilenceAndHoldsTheRestToFullScale) {
    TempFolder folder;
    const fs::path file = folder / "odd.wav";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Two channels: a frame with one bad channel is silence too.
    const std::vector<float> frames{0.5F, 0.5F, nan,  nan,  infinity, 0.0F,  -infinity, -infinity,
                                    nan,  0.5F, 3.0F, 3.0F, -2.0F,    -2.0F, 0.25F,     0.25F};
    // The same 16 values are written as 16 mono frames, then as 8 stereo frames. Opening for
    // writing replaces the earlier file, whose reader is gone by the end of each pass.
    for (const int channels : {1, 2}) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sound, nullptr);
        const auto count = static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels));
        ASSERT_EQ(sf_writef_float(sound, frames.data(), count), count);
        sf_close(sound);

        SoundFileReader reader(file);
        std::vector<float> mono(frames.size());
        // The read fills the buffer first, then the resize drops what was not filled: 16 values
        // stay for mono, 8 for stereo.
        mono.resize(reader.read(mono));
        // In stereo, (infinity, 0) and (NaN, 0.5) each become 0 rather than the mean of what is
        // left, and (3, 3) becomes 1. The values are exact in binary, so plain equality works, and
        // a NaN that slipped through would equal nothing and fail.
        const std::vector<float> expected =
            channels == 1 ? std::vector<float>{0.5F, 0.5F, 0, 0, 0, 0, 0, 0, 0, 0.5F, 1, 1, -1, -1, 0.25F, 0.25F}
                          : std::vector<float>{0.5F, 0, 0, 0, 0, 1, -1, 0.25F};
        EXPECT_EQ(mono, expected) << channels << " channels";
        EXPECT_FALSE(reader.endedEarly());
    }
}

}  // namespace
}  // namespace keytalk
