#include <gtest/gtest.h>

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "sound/morse_sound.h"
#include "sound_file_test_support.h"
#include "soundfile/sound_file.h"

namespace keytalk {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;
using testing::namesIn;
using testing::reportFromChild;
using testing::reportOf;
using testing::SineSource;
using testing::TempFolder;
using testing::writeBytes;

// Three whole chunks of the writer and a part of one more.
constexpr std::uint64_t kToneSamples = 3 * 65536 + 4321;

std::string systemReason(int number) { return std::generic_category().message(number); }

std::string saveFailure(const fs::path& file, int number) {
    return "save " + file.string() + ": errno " + std::to_string(number);
}

// What `command` prints, without the final line break; empty if it fails.
std::string outputOf(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        if (pclose(pipe) != 0) {
            return "";
        }
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

bool haveSoxi() { return std::system("command -v soxi >/dev/null 2>&1") == 0; }

struct FormatCase {
    const char* name;
    SoundFileFormat format;
    const char* fileName;
    std::string_view magic;  // how the file starts
    double maxRmsError;      // against the tone, in full scale
    // sox counts whole MP3 frames, encoder delay included: it does not read
    // the gapless length that the LAME header gives libsndfile.
    std::uint64_t soxiExtraSamples;
};

void PrintTo(const FormatCase& row, std::ostream* out) { *out << row.name; }

class SaveEachFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Lossless formats keep toPcm16's rounding, at most half a step, and reading
// divides by 32768 where toPcm16 multiplied by 32767.
constexpr double kLosslessError = 1.0 / 32768;

INSTANTIATE_TEST_SUITE_P(
    Formats, SaveEachFormatTest,
    ::testing::Values(FormatCase{"wav", SoundFileFormat::Wav, "tone.wav", "RIFF", kLosslessError, 0},
                      FormatCase{"rf64", SoundFileFormat::Rf64, "tone.wav", "RF64", kLosslessError, 0},
                      FormatCase{"flac", SoundFileFormat::Flac, "tone.flac", "fLaC", kLosslessError, 0},
                      FormatCase{"ogg_vorbis", SoundFileFormat::OggVorbis, "tone.ogg", "OggS", 0.02, 0},
                      FormatCase{"mp3", SoundFileFormat::Mp3, "tone.mp3", "\xFF\xFB", 0.02, std::uint64_t{3} * 1152}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SaveEachFormatTest, ReadsBackAtTheSavedRateChannelsLengthAndSound) {
    TempFolder folder;
    const fs::path file = folder / GetParam().fileName;
    SineSource source(kToneSamples);
    ASSERT_EQ(saveSound(file, GetParam().format, source), Completion::Done);

    EXPECT_EQ(bytesOf(file).substr(0, GetParam().magic.size()), GetParam().magic);
    EXPECT_EQ(namesIn(folder.path()), GetParam().fileName) << "only the saved file is left";

    SoundFileReader reader(file);
    EXPECT_EQ(reader.info().sampleRate, kSaveSampleRate);
    EXPECT_EQ(reader.info().channels, 1);
    EXPECT_EQ(reader.info().frames, kToneSamples);
    std::vector<float> samples;
    ASSERT_EQ(reader.readAll(
                  [&](std::span<const float> chunk) { samples.insert(samples.end(), chunk.begin(), chunk.end()); }),
              Completion::Done);
    ASSERT_EQ(samples.size(), kToneSamples);
    double squares = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double error = samples[i] - testing::sineAt(i, kSaveSampleRate);
        squares += error * error;
    }
    EXPECT_LE(std::sqrt(squares / static_cast<double>(samples.size())), GetParam().maxRmsError);
}

TEST_P(SaveEachFormatTest, SoxReadsTheSavedRateChannelsAndLength) {
    if (!haveSoxi()) {
        GTEST_SKIP() << "soxi (package sox) is not installed";
    }
    TempFolder folder;
    const fs::path file = folder / GetParam().fileName;
    SineSource source(kToneSamples);
    ASSERT_EQ(saveSound(file, GetParam().format, source), Completion::Done);

    const std::string quoted = "'" + file.string() + "'";
    EXPECT_EQ(outputOf("soxi -r " + quoted), std::to_string(kSaveSampleRate));
    EXPECT_EQ(outputOf("soxi -c " + quoted), "1");
    const std::string length = outputOf("soxi -s " + quoted);
    ASSERT_FALSE(length.empty()) << "soxi could not read " << file;
    const std::uint64_t samples = std::stoull(length);
    EXPECT_GE(samples, kToneSamples);
    EXPECT_LE(samples, kToneSamples + GetParam().soxiExtraSamples);
}

// Several chunks of the writer; the rendering again in one piece, which the
// generator promises gives the same samples.
const std::u16string kMorse = u"--   ---   .-.   ...   .          -.-.   ---   -..   .   ";

std::vector<short> pcmOfGenerator(const SoundSettings& settings) {
    MorseSound sound(kMorse, settings, kSaveSampleRate);
    std::vector<float> samples(sound.totalSamples());
    samples.resize(sound.render(samples));
    std::vector<short> pcm;
    pcm.reserve(samples.size());
    for (float sample : samples) {
        pcm.push_back(toPcm16(sample));
    }
    return pcm;
}

std::vector<short> pcmInWav(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        return {};
    }
    std::vector<short> pcm(static_cast<std::size_t>(info.frames));
    pcm.resize(static_cast<std::size_t>(sf_read_short(sound, pcm.data(), info.frames)));
    sf_close(sound);
    return pcm;
}

TEST(SaveWav, ReplacesTheOldFileWithExactlyThePcmOfTheGeneratorsSamples) {
    TempFolder folder;
    const fs::path file = folder / "morse.wav";
    writeBytes(file, "the old sound");
    SoundSettings settings;
    settings.wpm = 25;
    settings.toneHz = 650;
    settings.volume = 1;  // peaks reach full scale, where the clamp matters
    const std::vector<short> expected = pcmOfGenerator(settings);
    ASSERT_GT(expected.size(), 3U * 65536) << "the sound should span several chunks";

    MorseSound sound(kMorse, settings, kSaveSampleRate);
    MorseSoundSource source(sound);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        reports.emplace_back(done, total);
        return true;
    };
    ASSERT_EQ(saveSound(file, SoundFileFormat::Wav, source, progress), Completion::Done);

    EXPECT_EQ(pcmInWav(file), expected);
    EXPECT_EQ(fs::file_size(file), kWavHeaderBytes + 2 * expected.size());
    EXPECT_EQ(namesIn(folder.path()), "morse.wav");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{expected.size()}, std::uint64_t{expected.size()}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, reports[i - 1].first);
        EXPECT_EQ(reports[i].second, expected.size());
    }
}

// Announces more samples than it gives.
class EndsEarlySource : public SineSource {
public:
    using SineSource::SineSource;
    [[nodiscard]] std::uint64_t totalSamples() const override { return SineSource::totalSamples() + 100000; }
};

TEST(SaveWav, EndsWhereASourceEndsBeforeItsAnnouncedCount) {
    TempFolder folder;
    const fs::path file = folder / "morse.wav";
    EndsEarlySource source(kToneSamples);
    ASSERT_EQ(saveSound(file, SoundFileFormat::Wav, source), Completion::Done);
    EXPECT_EQ(pcmInWav(file).size(), kToneSamples);
}

TEST(SaveWav, TakesANameAsLongAsTheFileSystemAllows) {
    TempFolder folder;
    // 248 bytes of two-byte characters and ".wav": the temporary name must
    // not simply add to it.
    std::string name;
    for (int i = 0; i < 124; ++i) {
        name += "\u00E9";
    }
    name += ".wav";
    SineSource source(1000);
    ASSERT_EQ(saveSound(folder / name, SoundFileFormat::Wav, source), Completion::Done);
    EXPECT_EQ(namesIn(folder.path()), name);
}

TEST(SaveWav, KeepsTheOldFilesPermissions) {
    TempFolder folder;
    const fs::path file = folder / "morse.wav";
    writeBytes(file, "the old sound");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    SineSource source(1000);
    ASSERT_EQ(saveSound(file, SoundFileFormat::Wav, source), Completion::Done);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(SaveWav, ThroughALinkReplacesTheLinkedFileAndKeepsTheLink) {
    TempFolder folder;
    const fs::path real = folder / "real.wav";
    const fs::path link = folder / "link.wav";
    writeBytes(real, "the old sound");
    fs::create_symlink(real, link);
    SineSource source(1000);
    ASSERT_EQ(saveSound(link, SoundFileFormat::Wav, source), Completion::Done);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(real), kWavHeaderBytes + std::uint64_t{2} * 1000);
    EXPECT_EQ(namesIn(folder.path()), "link.wav real.wav");
}

class CancelTest : public ::testing::TestWithParam<FormatCase> {};

INSTANTIATE_TEST_SUITE_P(Formats, CancelTest,
                         ::testing::Values(FormatCase{"wav", SoundFileFormat::Wav, "kept.wav", "", 0, 0},
                                           FormatCase{"flac", SoundFileFormat::Flac, "kept.flac", "", 0, 0},
                                           FormatCase{"ogg_vorbis", SoundFileFormat::OggVorbis, "kept.ogg", "", 0, 0},
                                           FormatCase{"mp3", SoundFileFormat::Mp3, "kept.mp3", "", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CancelTest, MidwayLeavesTheOldFileByteForByteAndNothingElse) {
    TempFolder folder;
    const fs::path file = folder / GetParam().fileName;
    writeBytes(file, "the old sound");
    SineSource source(kToneSamples);
    int calls = 0;
    const auto cancelSecond = [&](std::uint64_t, std::uint64_t) { return ++calls < 2; };
    EXPECT_EQ(saveSound(file, GetParam().format, source, cancelSecond), Completion::Cancelled);
    EXPECT_EQ(calls, 2) << "no chunk after the cancel";
    EXPECT_EQ(bytesOf(file), "the old sound");
    EXPECT_EQ(namesIn(folder.path()), GetParam().fileName);
}

TEST_P(CancelTest, AtTheLastChunkOfANewFileLeavesTheFolderEmpty) {
    TempFolder folder;
    SineSource source(kToneSamples);
    const auto cancelAtEnd = [](std::uint64_t done, std::uint64_t total) { return done < total; };
    EXPECT_EQ(saveSound(folder / GetParam().fileName, GetParam().format, source, cancelAtEnd), Completion::Cancelled);
    EXPECT_EQ(namesIn(folder.path()), "");
}

TEST(SaveWav, ASourceThatFailsLeavesTheOldFileAndPassesItsErrorOn) {
    TempFolder folder;
    const fs::path file = folder / "kept.wav";
    writeBytes(file, "the old sound");
    testing::BreakingSource source(kToneSamples, 65536);
    EXPECT_THROW(saveSound(file, SoundFileFormat::Wav, source), std::runtime_error);
    EXPECT_EQ(bytesOf(file), "the old sound");
    EXPECT_EQ(namesIn(folder.path()), "kept.wav");
}

// The failures below run in a child process, which may limit itself or
// change user; it reports what the save said and what the folder holds.

// Longer than every limit below even when compressed: about 20 s of tone.
constexpr std::uint64_t kLongToneSamples = std::uint64_t{20} * kSaveSampleRate;
constexpr rlim_t kFileSizeLimit = rlim_t{16} * 1024;
constexpr const char* kKeptContent = "the old sound";

// Each returns why the row cannot run here, or nothing.
using Restriction = std::string (*)(const fs::path& folder);

std::string noRestriction(const fs::path& /*folder*/) { return ""; }

// A full disk tells a writer ENOSPC; a file-size limit with SIGXFSZ ignored
// fails the same writes with EFBIG, on any file system.
std::string limitFileSize(const fs::path& /*folder*/) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit failed";
}

std::string writeFile(const char* path, const std::string& text) {
    const int file = open(path, O_WRONLY);
    if (file < 0) {
        return std::string("cannot open ") + path;
    }
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    return written ? "" : std::string("cannot write ") + path;
}

// A real full disk: a 16 KiB tmpfs over the folder, in a mount namespace of
// the child's own, so nothing outside it sees the mount. Needs root or user
// namespaces.
std::string mountSmallDisk(const fs::path& folder) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return "cannot make a mount namespace: " + systemReason(errno);
    }
    if (uid != 0) {
        std::string failed = writeFile("/proc/self/setgroups", "deny") +
                             writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") +
                             writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        if (!failed.empty()) {
            return failed;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("keytalk-test", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
        return "cannot mount a tmpfs: " + systemReason(errno);
    }
    return "";
}

// Root writes into any folder, so as root the child becomes nobody.
std::string makeFolderReadOnly(const fs::path& folder) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            return "cannot become nobody: " + systemReason(errno);
        }
    }
    return "";
}

std::string takeNameWithAFolder(const fs::path& folder) {
    fs::create_directory(folder / "taken.flac");
    return "";
}

struct FailureCase {
    const char* name;
    SoundFileFormat format;
    const char* target;          // in the folder, which also holds kept<extension>
    Restriction beforeKeptFile;  // in the child, before the kept file is written
    Restriction afterKeptFile;   // in the child, before saving
    int expectedErrno;
    const char* otherNames;  // left in the folder besides the kept file
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class SaveFailureTest : public ::testing::TestWithParam<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Failures, SaveFailureTest,
    ::testing::Values(
        FailureCase{"file_size_limit_wav", SoundFileFormat::Wav, "kept.wav", noRestriction, limitFileSize, EFBIG, ""},
        FailureCase{"file_size_limit_flac", SoundFileFormat::Flac, "kept.flac", noRestriction, limitFileSize, EFBIG,
                    ""},
        FailureCase{"file_size_limit_ogg", SoundFileFormat::OggVorbis, "kept.ogg", noRestriction, limitFileSize, EFBIG,
                    ""},
        FailureCase{"file_size_limit_mp3", SoundFileFormat::Mp3, "kept.mp3", noRestriction, limitFileSize, EFBIG, ""},
        FailureCase{"full_disk_wav", SoundFileFormat::Wav, "kept.wav", mountSmallDisk, noRestriction, ENOSPC, ""},
        FailureCase{"full_disk_flac", SoundFileFormat::Flac, "kept.flac", mountSmallDisk, noRestriction, ENOSPC, ""},
        FailureCase{"full_disk_ogg", SoundFileFormat::OggVorbis, "kept.ogg", mountSmallDisk, noRestriction, ENOSPC, ""},
        FailureCase{"full_disk_mp3", SoundFileFormat::Mp3, "kept.mp3", mountSmallDisk, noRestriction, ENOSPC, ""},
        FailureCase{"read_only_folder", SoundFileFormat::Wav, "kept.wav", noRestriction, makeFolderReadOnly, EACCES,
                    ""},
        FailureCase{"missing_folder", SoundFileFormat::Wav, "missing/new.wav", noRestriction, noRestriction, ENOENT,
                    ""},
        FailureCase{"name_taken_by_a_folder", SoundFileFormat::Flac, "taken.flac", takeNameWithAFolder, noRestriction,
                    EISDIR, "taken.flac"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SaveFailureTest, KeepsTheOldFileAndNamesTheFileAndTheReason) {
    const FailureCase& row = GetParam();
    TempFolder folder;
    const fs::path kept = folder / ("kept" + std::string(extensionFor(row.format)));
    const fs::path target = folder / row.target;

    const std::string report = reportFromChild([&]() -> std::string {
        if (std::string skip = row.beforeKeptFile(folder.path()); !skip.empty()) {
            return "skip: " + skip;
        }
        writeBytes(kept, kKeptContent);
        if (std::string skip = row.afterKeptFile(folder.path()); !skip.empty()) {
            return "skip: " + skip;
        }
        std::string said = "saved";
        try {
            SineSource source(kLongToneSamples);
            saveSound(target, row.format, source);
        } catch (const SoundFileError& error) {
            said = reportOf(error);
        }
        return said + "\nkept file: " + (bytesOf(kept) == kKeptContent ? "unchanged" : "changed") +
               "\nfolder: " + namesIn(folder.path());
    });
    if (report.starts_with("skip: ")) {
        GTEST_SKIP() << report;
    }

    std::string names = kept.filename().string();
    if (*row.otherNames != '\0') {
        names = std::min(names, std::string(row.otherNames)) + " " + std::max(names, std::string(row.otherNames));
    }
    EXPECT_EQ(report, saveFailure(target, row.expectedErrno) + "\nkept file: unchanged\nfolder: " + names);
}

}  // namespace
}  // namespace keytalk
