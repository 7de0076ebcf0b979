#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "soundfile/sound_file.h"

namespace keytalk {
namespace {

struct ContainerCase {
    const char* name;
    SoundFileFormat chosen;
    std::uint64_t samples;
    SoundFileFormat expected;
};

void PrintTo(const ContainerCase& row, std::ostream* out) { *out << row.name; }

class ContainerForTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerForTest, TurnsWavIntoRf64OnlyWhenTheFileWouldReach4GiB) {
    EXPECT_EQ(containerFor(GetParam().chosen, GetParam().samples), GetParam().expected);
}

// 44 header bytes + 2 × 2,147,483,626 samples = 2^32 bytes exactly.
constexpr std::uint64_t kFirstTooLarge = 2'147'483'626;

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
        EXPECT_EQ(formatForFileName("morse" + std::string(extensionFor(format))), format);
    }
    // An RF64 file is a large WAV file and is named as one.
    EXPECT_EQ(formatForFileName("morse" + std::string(extensionFor(SoundFileFormat::Rf64))), SoundFileFormat::Wav);
}

TEST(SoundFileError, NamesTheActionTheFileAndTheReason) {
    const SoundFileError error(SoundFileError::Action::Save, "/x/y.wav", "No space left on device");
    EXPECT_STREQ(error.what(), "Could not save \u201C/x/y.wav\u201D: No space left on device.");
    EXPECT_EQ(error.file(), "/x/y.wav");
    EXPECT_EQ(error.reason(), "No space left on device");
    const SoundFileError reading(SoundFileError::Action::Read, "/x/\u00E9.txt", "Not a sound file Keytalk can read");
    EXPECT_STREQ(reading.what(), "Could not read \u201C/x/\u00E9.txt\u201D: Not a sound file Keytalk can read.");
}

}  // namespace
}  // namespace keytalk
