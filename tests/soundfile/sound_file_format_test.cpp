/*
 * Checks how the sound file code picks a container for a sample count, turns a file name into a
 * format and back, and reports its errors. The first two run as tables: a row struct feeds a
 * parameterised fixture, the TEST_P body compares one call with the row's expected value, and the
 * row's name becomes part of the test name. The calls take plain values and the tests open no
 * file, so the paths and sizes need not exist on the machine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

#include "soundfile/sound_file.h"

namespace keytalk {
namespace {

namespace fs = std::filesystem;

// One row: the format asked for, the number of samples to store and the container that must come
// back. The name ends up in the test name, so it has to be unique in the table and keep to
// letters, digits and underscores.
struct ContainerCase {
    const char* name;
    SoundFileFormat chosen;
    std::uint64_t samples;
    SoundFileFormat expected;
};

// googletest finds this overload through the argument's namespace, so it must stay in the same
// namespace as ContainerCase. Without it a failing row would be shown as the raw bytes of the
// struct.
void PrintTo(const ContainerCase& row, std::ostream* out) { *out << row.name; }

class ContainerForTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerForTest, TurnsWavIntoRf64OnlyWhenTheFileWouldReach4GiB) {
    EXPECT_EQ(containerFor(GetParam().chosen, GetParam().samples), GetParam().expected);
}

// 44 header bytes + 2 × 2,147,483,626 samples = 2^32 bytes exactly.
constexpr std::uint64_t kFirstTooLarge = 2'147'483'626;

// At two bytes a sample, kFirstTooLarge - 1 samples make 44 + 4,294,967,250 = 4,294,967,294 bytes
// and stay WAV; one more sample reaches 4,294,967,296 and needs RF64. In the overflow row, 2 ×
// (2^64 - 1) + 44 wraps to 42 in 64 bits, so a plain sum would look like a tiny file. The hour and
// day rows depend on kSaveSampleRate and hold for rates from 24,856 to 596,523.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ContainerForTest,
    ::testing::Values(
        ContainerCase{"empty_wav", SoundFileFormat::Wav, 0, SoundFileFormat::Wav},
        ContainerCase{"an_hour_of_wav", SoundFileFormat::Wav, 3600ULL * kSaveSampleRate, SoundFileFormat::Wav},
        ContainerCase{"two_bytes_below_4_GiB", SoundFileFormat::Wav, kFirstTooLarge - 1, SoundFileFormat::Wav},
        ContainerCase{"exactly_4_GiB", SoundFileFormat::Wav, kFirstTooLarge, SoundFileFormat::Rf64},
        ContainerCase{"data_alone_past_4_GiB", SoundFileFormat::Wav, 1ULL << 31, SoundFileFormat::Rf64},
        ContainerCase{"a_day_of_wav", SoundFileFormat::Wav, 86400ULL * kSaveSampleRate, SoundFileFormat::Rf64},
        ContainerCase{"byte_count_would_overflow", SoundFileFormat::Wav, std::numeric_limits<std::uint64_t>::max(),
                      SoundFileFormat::Rf64},
        ContainerCase{"flac_past_4_GiB_stays_flac", SoundFileFormat::Flac, kFirstTooLarge * 2, SoundFileFormat::Flac},
        ContainerCase{"ogg_past_4_GiB_stays_ogg", SoundFileFormat::OggVorbis, kFirstTooLarge * 2,
                      SoundFileFormat::OggVorbis},
        ContainerCase{"mp3_past_4_GiB_stays_mp3", SoundFileFormat::Mp3, kFirstTooLarge * 2, SoundFileFormat::Mp3},
        ContainerCase{"small_rf64_stays_rf64", SoundFileFormat::Rf64, 10, SoundFileFormat::Rf64}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty expected value means that the name gives no format, which is a normal result here and
// not an error.
struct FileNameCase {
    const char* name;
    const char* fileName;
    std::optional<SoundFileFormat> expected;
};

void PrintTo(const FileNameCase& row, std::ostream* out) { *out << row.name; }

class FormatForFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FormatForFileNameTest, GoesByTheLastExtensionInAnyCase) {
    EXPECT_EQ(formatForFileName(GetParam().fileName), GetParam().expected);
}

// The part after the last dot of the last path component must match as a whole, whatever its case.
// So "a.b.ogg" is Ogg, while "morse.wav.gz" and "morse.wave" give nothing, and the dot in a
// folder's name does not count. A leading dot marks a hidden file, so ".wav" has no extension.
INSTANTIATE_TEST_SUITE_P(Names, FormatForFileNameTest,
                         ::testing::Values(FileNameCase{"wav", "morse.wav", SoundFileFormat::Wav},
                                           FileNameCase{"upper_case_wav", "MORSE.WAV", SoundFileFormat::Wav},
                                           FileNameCase{"mixed_case_flac", "/home/x/Morse.FlAc", SoundFileFormat::Flac},
                                           FileNameCase{"ogg", "a.b.ogg", SoundFileFormat::OggVorbis},
                                           FileNameCase{"oga", "tune.OGA", SoundFileFormat::OggVorbis},
                                           FileNameCase{"mp3", "sos.mp3", SoundFileFormat::Mp3},
                                           FileNameCase{"no_extension", "morse", std::nullopt},
                                           FileNameCase{"other_extension", "morse.txt", std::nullopt},
                                           FileNameCase{"hidden_file_named_like_an_extension", ".wav", std::nullopt},
                                           FileNameCase{"extension_only_on_the_folder", "sounds.wav/morse",
                                                        std::nullopt},
                                           FileNameCase{"compressed_wav", "morse.wav.gz", std::nullopt},
                                           FileNameCase{"trailing_dot", "morse.wav.", std::nullopt},
                                           FileNameCase{"extension_as_a_prefix", "morse.wave", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtensionFor, NamesAFileThatFormatForFileNameReadsBack) {
    for (SoundFileFormat format :
         {SoundFileFormat::Wav, SoundFileFormat::Flac, SoundFileFormat::OggVorbis, SoundFileFormat::Mp3}) {
        // The extension has to bring its own dot: "morse" + "wav" would be "morsewav", which has
        // no extension and would read back as nothing.
        EXPECT_EQ(formatForFileName("morse" + std::string(extensionFor(format))), format);
    }
    // An RF64 file is a large WAV file and is named as one.
    EXPECT_EQ(formatForFileName("morse" + std::string(extensionFor(SoundFileFormat::Rf64))), SoundFileFormat::Wav);
}

// Each kind keeps the numbers its words are made from, and only those.
TEST(SoundFileError, KeepsTheActionTheFileTheReasonAndItsNumbers) {
    // The error code is kept as a code, so it can be compared with a std::errc value. The text of
    // what() names the action alone; the file and the reason have to be fetched through the
    // accessors.
    const auto full = SoundFileError::system(SoundFileError::Action::Save, "/x/y.wav",
                                             std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(full.action(), SoundFileError::Action::Save);
    EXPECT_EQ(full.reason(), SoundFileError::Reason::System);
    EXPECT_EQ(full.file(), "/x/y.wav");
    EXPECT_EQ(full.systemError(), std::errc::no_space_on_device);
    EXPECT_STREQ(full.what(), "could not save a sound file");

    // A library error carries the library's number and words, and its systemError() must be the
    // zero code, which converts to false.
    const auto broken = SoundFileError::library(SoundFileError::Action::Read, "/x/a.flac", 3, "Malformed file");
    EXPECT_EQ(broken.reason(), SoundFileError::Reason::Library);
    EXPECT_EQ(broken.libraryError(), 3);
    EXPECT_EQ(broken.libraryWords(), "Malformed file");
    EXPECT_FALSE(broken.systemError());

    // This factory takes no action, since the error can arise only from reading. The accented
    // letter checks that a name outside ASCII comes back unchanged.
    const auto text = SoundFileError::notSoundFile("/x/\u00E9.txt");
    EXPECT_EQ(text.action(), SoundFileError::Action::Read);
    EXPECT_EQ(text.reason(), SoundFileError::Reason::NotSoundFile);
    EXPECT_EQ(text.file(), fs::path("/x/\u00E9.txt"));
    EXPECT_STREQ(text.what(), "could not read a sound file");

    const auto slow = SoundFileError::sampleRate("/x/low.wav", 2000);
    EXPECT_EQ(slow.action(), SoundFileError::Action::Read);
    EXPECT_EQ(slow.reason(), SoundFileError::Reason::SampleRate);
    EXPECT_EQ(slow.sampleRate(), 2000);
}

}  // namespace
}  // namespace keytalk
