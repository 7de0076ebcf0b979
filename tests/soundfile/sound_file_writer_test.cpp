/*
 * Saves sounds and checks what ends up on disk, reading the results back with SoundFileReader,
 * with libsndfile directly and, where it is installed, with soxi. Saves that need no special
 * conditions run in the test process; those that need a resource limit, a mount, other rights or a
 * pause midway run in a forked child, which sends its outcome back as text through a pipe. The
 * checks are then made on that text in the parent, because the child ends with _exit and a failure
 * recorded there would be lost. Many tests are tables of rows whose setup steps return an empty
 * string when the row can run here, or else the reason, which becomes a skip. Nearly the same
 * questions come back after each kind of ending: what the target holds, and which names are in its
 * folder.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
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

// Words for skip messages only. The expected failures compare error numbers instead, since the
// wording depends on the C library.
std::string systemReason(int number) { return std::generic_category().message(number); }

std::string saveFailure(const fs::path& file, int number) {
    return "save " + file.string() + ": errno " + std::to_string(number);
}

// What `command` prints, without the final line break; empty if it fails.
std::string outputOf(const std::string& command) {
    // The command goes through the shell, so a caller must quote what it puts in. Lines longer
    // than the buffer arrive in pieces and are joined again.
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        // pclose gives the exit status, and anything but 0 discards what was printed. Callers can
        // so take an empty result as failure, as the soxi test does before it converts the length
        // to a number.
        if (pclose(pipe) != 0) {
            return "";
        }
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

// std::system returns 0 only if the shell found the program. Both output streams are dropped, to
// keep the path out of the test log.
bool haveSoxi() { return std::system("command -v soxi >/dev/null 2>&1") == 0; }

// A row for both SaveEachFormatTest and CancelTest. The cancel tests use only the name, the format
// and the file name, so their rows leave the rest empty or 0.
struct FormatCase {
    const char* name;
    SoundFileFormat format;
    const char* fileName;
    std::string_view magic;  // how the file starts
    // A root mean square over the whole file, where 1.0 is full scale. Samples are compared by
    // index, so a shift in time counts as an error just as noise does.
    double maxRmsError;      // against the tone, in full scale
    // sox counts whole MP3 frames, encoder delay included: it does not read
    // the gapless length that the LAME header gives libsndfile.
    std::uint64_t soxiExtraSamples;
};

// gtest finds this through the argument's namespace, so it must stay beside the type. Without it a
// failing row would be printed as raw bytes, pointers included.
void PrintTo(const FormatCase& row, std::ostream* out) { *out << row.name; }

class SaveEachFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Lossless formats keep toPcm16's rounding, at most half a step, and reading
// divides by 32768 where toPcm16 multiplied by 32767.
constexpr double kLosslessError = 1.0 / 32768;

// The wav and rf64 rows share a file name, so only the format argument can account for their
// different first bytes. Row names become part of the test names, where gtest takes letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Formats, SaveEachFormatTest,
    ::testing::Values(FormatCase{"wav", SoundFileFormat::Wav, "tone.wav", "RIFF", kLosslessError, 0},
                      FormatCase{"rf64", SoundFileFormat::Rf64, "tone.wav", "RF64", kLosslessError, 0},
                      FormatCase{"flac", SoundFileFormat::Flac, "tone.flac", "fLaC", kLosslessError, 0},
                      FormatCase{"ogg_vorbis", SoundFileFormat::OggVorbis, "tone.ogg", "OggS", 0.02, 0},
                      FormatCase{"mp3", SoundFileFormat::Mp3, "tone.mp3", "\xFF\xFB", 0.02, std::uint64_t{3} * 1152}),
    [](const auto& info) { return std::string(info.param.name); });

// The source gives 3 * 65536 + 4321 = 200929 samples, so the last chunk is a partial one. A writer
// that padded it or dropped it would fail the length checks.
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
    // Chunks are appended in the order they arrive, so an index into this vector is also the
    // sample number that sineAt takes.
    std::vector<float> samples;
    ASSERT_EQ(reader.readAll(
                  [&](std::span<const float> chunk) { samples.insert(samples.end(), chunk.begin(), chunk.end()); }),
              Completion::Done);
    // Stops the test here on a wrong length: the loop below pairs samples by index and divides by
    // their number, so its result would mean nothing.
    ASSERT_EQ(samples.size(), kToneSamples);
    EXPECT_FALSE(reader.endedEarly());
    double squares = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // For a lossless format, a peak of 0.8 becomes 0.8 * 32767 = 26213.6, is rounded to 26214
        // and read back as 26214 / 32768 = 0.799988. That is about 0.000012 off, within the limit
        // of 1 / 32768, or about 0.000031.
        const double error = samples[i] - testing::sineAt(i, kSaveSampleRate);
        squares += error * error;
    }
    EXPECT_LE(std::sqrt(squares / static_cast<double>(samples.size())), GetParam().maxRmsError);
}

// A second opinion from a program that shares no code with SoundFileReader: a mistake made alike
// in the writer and the reader would pass the test above, but not this one.
TEST_P(SaveEachFormatTest, SoxReadsTheSavedRateChannelsAndLength) {
    if (!haveSoxi()) {
        GTEST_SKIP() << "soxi (package sox) is not installed";
    }
    TempFolder folder;
    const fs::path file = folder / GetParam().fileName;
    SineSource source(kToneSamples);
    ASSERT_EQ(saveSound(file, GetParam().format, source), Completion::Done);

    // Single quotes keep the shell from splitting or expanding the path of the temporary folder.
    const std::string quoted = "'" + file.string() + "'";
    EXPECT_EQ(outputOf("soxi -r " + quoted), std::to_string(kSaveSampleRate));
    EXPECT_EQ(outputOf("soxi -c " + quoted), "1");
    const std::string length = outputOf("soxi -s " + quoted);
    ASSERT_FALSE(length.empty()) << "soxi could not read " << file;
    const std::uint64_t samples = std::stoull(length);
    // With no extra samples the two bounds meet and demand the exact length. For MP3 they allow 3
    // * 1152 = 3456 more, so soxi may say anything from 200929 to 204385.
    EXPECT_GE(samples, kToneSamples);
    EXPECT_LE(samples, kToneSamples + GetParam().soxiExtraSamples);
}

// Several chunks of the writer; the rendering again in one piece, which the
// generator promises gives the same samples.
const std::u16string kMorse = u"--   ---   .-.   ...   .          -.-.   ---   -..   .   ";

// Works out the expected samples without the writer: one render call for the whole sound, then
// toPcm16 on each sample. It uses a generator of its own, so the one that the save reads still
// starts at its first sample.
std::vector<short> pcmOfGenerator(const SoundSettings& settings) {
    MorseSound sound(kMorse, settings, kSaveSampleRate);
    std::vector<float> samples(sound.totalSamples());
    // The vector is at full size while render fills it and is then cut to the count that render
    // returned.
    samples.resize(sound.render(samples));
    std::vector<short> pcm;
    pcm.reserve(samples.size());
    for (float sample : samples) {
        pcm.push_back(toPcm16(sample));
    }
    return pcm;
}

// Reads through libsndfile rather than SoundFileReader, as 16-bit values, so no conversion to
// float blurs the comparison. A file that cannot be opened gives an empty vector, which fails the
// caller's check on content or length.
std::vector<short> pcmInWav(const fs::path& file) {
    // libsndfile wants the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) {
        return {};
    }
    std::vector<short> pcm(static_cast<std::size_t>(info.frames));
    // Cut to what was really read, so a header that promises more than the data holds shows up as
    // a shorter vector. The call counts single values, not frames; the two agree here because the
    // file is mono.
    pcm.resize(static_cast<std::size_t>(sf_read_short(sound, pcm.data(), info.frames)));
    sf_close(sound);
    return pcm;
}

// Compares every sample exactly, where the format test above allows an error. The old content is
// there so that a save that appended, or left a tail of it, would show in the file size.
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
    // Each progress call, as samples done and samples in total. The callback returns true to let
    // the save go on; returning false is how the cancel tests stop it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        reports.emplace_back(done, total);
        return true;
    };
    ASSERT_EQ(saveSound(file, SoundFileFormat::Wav, source, progress), Completion::Done);

    EXPECT_EQ(pcmInWav(file), expected);
    // One mono sample takes two bytes, so nothing may follow the header but the samples
    // themselves.
    EXPECT_EQ(fs::file_size(file), kWavHeaderBytes + 2 * expected.size());
    EXPECT_EQ(namesIn(folder.path()), "morse.wav");
    // back() on an empty vector is undefined, so the test must stop here if progress was never
    // reported.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{expected.size()}, std::uint64_t{expected.size()}));
    // Each report must be ahead of the one before it, so a repeated report fails too, and the
    // total must not change on the way.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].first, reports[i - 1].first);
        EXPECT_EQ(reports[i].second, expected.size());
    }
}

// Announces more samples than it gives.
class EndsEarlySource : public SineSource {
public:
    using SineSource::SineSource;
    // The base class counts down what is left, and this adds 100000 at any point. For 200929
    // samples it announces 300929 at first, and it still announces 100000 when render has nothing
    // more to give.
    [[nodiscard]] std::uint64_t totalSamples() const override { return SineSource::totalSamples() + 100000; }
};

// Running dry early is a normal end and not a failure: the save says Done, and the file holds the
// 200929 samples given, not the 300929 announced.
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
    // 124 characters of two bytes each make 248, and the extension brings the name to 252 of the
    // 255 bytes that common file systems allow. A temporary name of the form ".<name>.a1b2c3.part"
    // would add 13 and come to 265.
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
    // Mode 0640. Under the usual umask of 022 a newly made file would get 0644, so this mode can
    // only come from the old file.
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
    // A save that renamed its new file onto the path it was given would put a plain file where the
    // link was. The size of real.wav then shows that the sound went to the linked file.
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
    // The first call returns true, as 1 < 2, and the second returns false. The tone spans four
    // chunks, so the save stops with samples still to come.
    const auto cancelSecond = [&](std::uint64_t, std::uint64_t) { return ++calls < 2; };
    EXPECT_EQ(saveSound(file, GetParam().format, source, cancelSecond), Completion::Cancelled);
    EXPECT_EQ(calls, 2) << "no chunk after the cancel";
    EXPECT_EQ(bytesOf(file), "the old sound");
    EXPECT_EQ(namesIn(folder.path()), GetParam().fileName);
}

TEST_P(CancelTest, AtTheLastChunkOfANewFileLeavesTheFolderEmpty) {
    TempFolder folder;
    SineSource source(kToneSamples);
    // Returns false only once all samples are done. A cancel that comes this late must still
    // count, and the finished file must not appear under its name.
    const auto cancelAtEnd = [](std::uint64_t done, std::uint64_t total) { return done < total; };
    EXPECT_EQ(saveSound(folder / GetParam().fileName, GetParam().format, source, cancelAtEnd), Completion::Cancelled);
    EXPECT_EQ(namesIn(folder.path()), "");
}

TEST(SaveWav, ASourceThatFailsLeavesTheOldFileAndPassesItsErrorOn) {
    TempFolder folder;
    const fs::path file = folder / "kept.wav";
    writeBytes(file, "the old sound");
    // The source throws at the first render call after it has given 65536 samples, so the save has
    // already taken some sound when the error passes through it.
    testing::BreakingSource source(kToneSamples, 65536);
    EXPECT_THROW(saveSound(file, SoundFileFormat::Wav, source), std::runtime_error);
    EXPECT_EQ(bytesOf(file), "the old sound");
    EXPECT_EQ(namesIn(folder.path()), "kept.wav");
}

// The failures below run in a child process, which may limit itself or
// change user; it reports what the save said and what the folder holds.

// Longer than every limit below even when compressed: about 20 s of tone.
constexpr std::uint64_t kLongToneSamples = std::uint64_t{20} * kSaveSampleRate;
// 16 KiB, the same as the tmpfs in mountSmallDisk. It leaves room for the 13 bytes of the kept
// file but for fewer than 8192 samples of 16-bit sound.
constexpr rlim_t kFileSizeLimit = rlim_t{16} * 1024;
constexpr const char* kKeptContent = "the old sound";

// Each returns why the row cannot run here, or nothing.
using Restriction = std::string (*)(const fs::path& folder);

// Stands in for a step that a row does not need, so the test can call both steps of every row
// without checking for null.
std::string noRestriction(const fs::path& /*folder*/) { return ""; }

// A full disk tells a writer ENOSPC; a file-size limit with SIGXFSZ ignored
// fails the same writes with EFBIG, on any file system.
std::string limitFileSize(const fs::path& /*folder*/) {
    // By default this signal ends the process at the first write past the limit, and the child
    // would then have nothing to report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both lowered, which an ordinary process cannot undo, so this belongs
    // in a child. The limit applies to files and not to pipes, so the report still reaches the
    // parent.
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "setrlimit failed";
}

// For files under /proc, which exist already, so the file is neither created nor truncated. The
// text goes out in a single write, as the kernel requires for an id map, and a short write counts
// as a failure.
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
    // Both ids must be read before unshare: in a new user namespace without a map, the process
    // sees only the overflow id instead of its own.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // Root may make a mount namespace directly. Any other user needs a user namespace along with
    // it, which gives the right to mount inside it.
    if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return "cannot make a mount namespace: " + systemReason(errno);
    }
    if (uid != 0) {
        // Makes the user root within the namespace: for uid 1000 the map is "0 1000 1", meaning
        // that id 0 inside is 1000 outside, for a range of one. The results are joined, so the
        // text is empty only if no write failed.
        std::string failed = writeFile("/proc/self/setgroups", "deny") +
                             writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") +
                             writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        if (!failed.empty()) {
            return failed;
        }
    }
    // The mounts are made private first, because on a system with shared mounts the tmpfs could
    // otherwise spread back to the parent's namespace. The tmpfs hides what the folder held
    // before, so the kept file must be written after this step.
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
    // The folder's mode is changed above while the process still has the right to do so. Groups
    // are dropped before the user, because after setuid the process may no longer change them.
    // TempFolder gives the owner's rights back in the parent before it removes the folder.
    if (geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            return "cannot become nobody: " + systemReason(errno);
        }
    }
    return "";
}

// The name must match the target of the row that uses this step.
std::string takeNameWithAFolder(const fs::path& folder) {
    fs::create_directory(folder / "taken.flac");
    return "";
}

// In a folder that everyone may write to and only owners delete from, a
// file of root's cannot be replaced by nobody. Needs root.
std::string shareFolderAndBecomeNobody(const fs::path& folder) {
    if (geteuid() != 0) {
        return "needs root, to leave a file of another user";
    }
    // Mode 01777, as /tmp usually has. The kept file was written before this step and belongs to
    // root, so the process, once it is nobody, may add files here but not replace that one.
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        return "cannot become nobody: " + systemReason(errno);
    }
    return "";
}

// One byte more than most file systems take, once ".wav" is added: the
// temporary name, shortened, would not show it until the end.
const std::string kNameTooLong = std::string(254, 'n') + ".wav";

// Whether the save made samples before it failed: a name that cannot be
// saved must fail before the first.
enum class Samples { NoneMade, SomeMade };

// One way for a save to fail. The child runs the first step, writes the kept file, runs the second
// step and then saves. A mount belongs in the first step, or it would hide the kept file; giving
// up rights belongs in the second, or the kept file could not be written, or would not be another
// user's.
struct FailureCase {
    const char* name;
    SoundFileFormat format;
    const char* target;          // in the folder, which also holds kept<extension>
    Restriction beforeKeptFile;  // in the child, before the kept file is written
    Restriction afterKeptFile;   // in the child, before saving
    int expectedErrno;
    Samples samples;
    const char* otherNames;  // left in the folder besides the kept file
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class SaveFailureTest : public ::testing::TestWithParam<FailureCase> {};

constexpr Samples kNone = Samples::NoneMade;
constexpr Samples kSome = Samples::SomeMade;

// Running out of space can only show once there is sound to write, so those rows expect samples;
// the others must fail before the first. The rows hold plain pointers, so kNameTooLong has to live
// at namespace scope. Its 254 + 4 = 258 bytes exceed the usual limit of 255.
INSTANTIATE_TEST_SUITE_P(Failures, SaveFailureTest,
                         ::testing::Values(FailureCase{"file_size_limit_wav", SoundFileFormat::Wav, "kept.wav",
                                                       noRestriction, limitFileSize, EFBIG, kSome, ""},
                                           FailureCase{"file_size_limit_flac", SoundFileFormat::Flac, "kept.flac",
                                                       noRestriction, limitFileSize, EFBIG, kSome, ""},
                                           FailureCase{"file_size_limit_ogg", SoundFileFormat::OggVorbis, "kept.ogg",
                                                       noRestriction, limitFileSize, EFBIG, kSome, ""},
                                           FailureCase{"file_size_limit_mp3", SoundFileFormat::Mp3, "kept.mp3",
                                                       noRestriction, limitFileSize, EFBIG, kSome, ""},
                                           FailureCase{"full_disk_wav", SoundFileFormat::Wav, "kept.wav",
                                                       mountSmallDisk, noRestriction, ENOSPC, kSome, ""},
                                           FailureCase{"full_disk_flac", SoundFileFormat::Flac, "kept.flac",
                                                       mountSmallDisk, noRestriction, ENOSPC, kSome, ""},
                                           FailureCase{"full_disk_ogg", SoundFileFormat::OggVorbis, "kept.ogg",
                                                       mountSmallDisk, noRestriction, ENOSPC, kSome, ""},
                                           FailureCase{"full_disk_mp3", SoundFileFormat::Mp3, "kept.mp3",
                                                       mountSmallDisk, noRestriction, ENOSPC, kSome, ""},
                                           FailureCase{"read_only_folder", SoundFileFormat::Wav, "kept.wav",
                                                       noRestriction, makeFolderReadOnly, EACCES, kNone, ""},
                                           FailureCase{"missing_folder", SoundFileFormat::Wav, "missing/new.wav",
                                                       noRestriction, noRestriction, ENOENT, kNone, ""},
                                           FailureCase{"name_taken_by_a_folder", SoundFileFormat::Flac, "taken.flac",
                                                       takeNameWithAFolder, noRestriction, EISDIR, kNone, "taken.flac"},
                                           FailureCase{"name_too_long", SoundFileFormat::Wav, kNameTooLong.c_str(),
                                                       noRestriction, noRestriction, ENAMETOOLONG, kNone, ""},
                                           FailureCase{"another_users_file_in_a_shared_folder", SoundFileFormat::Wav,
                                                       "kept.wav", noRestriction, shareFolderAndBecomeNobody, EPERM,
                                                       kNone, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts what the save asks of it.
class CountingSource : public SineSource {
public:
    using SineSource::SineSource;
    // Counts calls, not samples, which is enough to tell whether the save ever asked for sound.
    std::size_t render(std::span<float> out) override {
        ++renders_;
        return SineSource::render(out);
    }
    [[nodiscard]] int renders() const noexcept { return renders_; }

private:
    int renders_ = 0;
};

TEST_P(SaveFailureTest, KeepsTheOldFileAndNamesTheFileAndTheReason) {
    const FailureCase& row = GetParam();
    // Made in the parent and shared with the child by its path. The child leaves through _exit
    // without running this destructor, so the folder is still there when the parent goes on.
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
        // Stays "saved" if nothing is thrown. An exception of another type passes on to
        // reportFromChild, which reports it as unexpected, and the comparison at the end then
        // fails.
        std::string said = "saved";
        CountingSource source(kLongToneSamples);
        try {
            saveSound(target, row.format, source);
        } catch (const SoundFileError& error) {
            said = reportOf(error);
        }
        // The child has to look at the folder itself: on the small disk, the kept file exists only
        // in the child's mount namespace and is gone when the child ends.
        return said + "\nsamples made: " + (source.renders() > 0 ? "some" : "none") +
               "\nkept file: " + (bytesOf(kept) == kKeptContent ? "unchanged" : "changed") +
               "\nfolder: " + namesIn(folder.path());
    });
    if (report.starts_with("skip: ")) {
        GTEST_SKIP() << report;
    }

    // Rebuilds the list as namesIn sorts it: with "taken.flac" as the other name it is "kept.flac
    // taken.flac". This works for one other name at most.
    std::string names = kept.filename().string();
    if (*row.otherNames != '\0') {
        names = std::min(names, std::string(row.otherNames)) + " " + std::max(names, std::string(row.otherNames));
    }
    // One comparison covers the error, whether samples were made, the old content and the folder,
    // and on failure it shows all of them together.
    EXPECT_EQ(report, saveFailure(target, row.expectedErrno) +
                          "\nsamples made: " + (row.samples == Samples::NoneMade ? "none" : "some") +
                          "\nkept file: unchanged\nfolder: " + names);
}

// Links: a live one is saved through and stays; one that leads nowhere, one
// in a loop, or one that another user left in a shared folder is refused
// before a sample is made, and the folder stays as it was.

struct LinkCase {
    const char* name;
    // Makes "morse.wav" in the folder; returns why the row cannot run here.
    std::string (*make)(const fs::path& folder);
    // Without the "save <target>: " that reportOf puts in front, which the test cuts off.
    const char* said;       // what the save says, "{}" standing for the folder
    const char* folder;     // the names in the folder afterwards
    // Ending the text with "in sub" also tells the test to look for real.wav in the subfolder
    // instead of the folder itself.
    const char* realHolds;  // what real.wav holds afterwards: old, new or nothing
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

// Stores the target as given, so a relative one is resolved from the folder that holds the link,
// not from the current directory. The target need not exist. A failure throws, so the empty result
// just lets a row's step end with this call.
std::string linkTo(const fs::path& folder, const fs::path& target, const std::string& name = "morse.wav") {
    fs::create_symlink(target, folder / name);
    return "";
}

std::string writeReal(const fs::path& file) {
    writeBytes(file, kKeptContent);
    return "";
}

// A folder that everyone may write to and only owners delete from, holding
// a link to real.wav made by `owner`. Needs root, to make another user's.
std::string sharedFolderLink(const fs::path& folder, uid_t owner) {
    // Being root also makes owner 0 the test's own user, so one function serves both the refused
    // row and the allowed one.
    if (geteuid() != 0) {
        return "needs root, to make another user's link";
    }
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    writeReal(folder / "real.wav");
    linkTo(folder, "real.wav");
    // lchown changes the link itself; chown would follow it and give away real.wav instead.
    return lchown((folder / "morse.wav").c_str(), owner, owner) == 0 ? "" : "lchown failed";
}

class SaveThroughLinkTest : public ::testing::TestWithParam<LinkCase> {};

INSTANTIATE_TEST_SUITE_P(
    Links, SaveThroughLinkTest,
    ::testing::Values(LinkCase{"live_link_in_a_subfolder",
                               [](const fs::path& folder) {
                                   fs::create_directory(folder / "sub");
                                   writeReal(folder / "sub" / "real.wav");
                                   return linkTo(folder, "sub/real.wav");
                               },
                               "saved", "morse.wav sub", "new in sub"},
                      LinkCase{"chain_of_links",
                               [](const fs::path& folder) {
                                   // The chain is morse.wav, middle.wav, real.wav. Its first link
                                   // is absolute and its second relative, so both kinds have to be
                                   // followed.
                                   writeReal(folder / "real.wav");
                                   linkTo(folder, "real.wav", "middle.wav");
                                   return linkTo(folder, folder / "middle.wav");
                               },
                               "saved", "middle.wav morse.wav real.wav", "new"},
                      LinkCase{"link_to_nothing",
                               [](const fs::path& folder) { return linkTo(folder, "gone/real.wav"); },
                               "a link to nothing: {}/gone/real.wav", "morse.wav", "nothing"},
                      LinkCase{"link_to_a_link_to_nothing",
                               [](const fs::path& folder) {
                                   // The report must name the end of the chain, real.wav, and not
                                   // middle.wav, which does exist as a link.
                                   linkTo(folder, "real.wav", "middle.wav");
                                   return linkTo(folder, "middle.wav");
                               },
                               "a link to nothing: {}/real.wav", "middle.wav morse.wav", "nothing"},
                      LinkCase{"links_in_a_loop",
                               [](const fs::path& folder) {
                                   // Each link leads to the other. The system reports this as
                                   // ELOOP, which is 40 on Linux.
                                   linkTo(folder, "morse.wav", "middle.wav");
                                   return linkTo(folder, "middle.wav");
                               },
                               "errno 40", "middle.wav morse.wav", "nothing"},
                      LinkCase{"another_users_link_in_a_shared_folder",
                               [](const fs::path& folder) { return sharedFolderLink(folder, 65534); },
                               "another user's link", "morse.wav real.wav", "old"},
                      LinkCase{"own_link_in_a_shared_folder",
                               [](const fs::path& folder) { return sharedFolderLink(folder, 0); }, "saved",
                               "morse.wav real.wav", "new"},
                      LinkCase{"pipe_named_like_the_file",
                               [](const fs::path& folder) -> std::string {
                                   // No link at all, but a name that must not be replaced either.
                                   // Opening a pipe for writing normally blocks until someone
                                   // reads from it, so a save that simply opened it could hang
                                   // here.
                                   return mkfifo((folder / "morse.wav").c_str(), 0600) == 0 ? "" : "mkfifo failed";
                               },
                               "not a file: a pipe", "morse.wav", "nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SaveThroughLinkTest, FollowsOnlyALinkThatLeadsToAPlaceItMayWrite) {
    const LinkCase& row = GetParam();
    TempFolder folder;
    if (std::string skip = row.make(folder.path()); !skip.empty()) {
        GTEST_SKIP() << skip;
    }
    const fs::path target = folder / "morse.wav";
    CountingSource source(1000);
    std::string said = "saved";
    try {
        saveSound(target, SoundFileFormat::Wav, source);
    } catch (const SoundFileError& error) {
        // Cuts the front off by its length: "save <target>: errno 40" becomes "errno 40". The
        // length is that of the link's own path, so the error must name the file as the caller
        // gave it, not where the link leads.
        said = reportOf(error).substr(("save " + target.string() + ": ").size());
    }

    std::string expected = row.said;
    if (const std::size_t at = expected.find("{}"); at != std::string::npos) {
        expected.replace(at, 2, folder.path().string());
    }
    EXPECT_EQ(said, expected);
    // Holds both ways: a refused save must not have asked for a single sample, and a successful
    // one must have asked for some.
    EXPECT_EQ(source.renders() > 0, said == "saved");
    EXPECT_EQ(namesIn(folder.path()), row.folder);
    const std::string realHolds = row.realHolds;
    const fs::path real = realHolds.ends_with("in sub") ? folder / "sub" / "real.wav" : folder / "real.wav";
    // Anything other than the kept content counts as new. The file has to be looked for first,
    // since reading a missing one would give an empty string and pass for new.
    const std::string holds = !fs::exists(real) ? "nothing" : bytesOf(real) == kKeptContent ? "old" : "new";
    EXPECT_EQ(holds + (realHolds.ends_with("in sub") ? " in sub" : ""), realHolds);
    if (said == "saved") {
        EXPECT_TRUE(fs::is_symlink(target)) << "the link stays";
    }
}

// A save in a child process that stops after its first chunk, until the
// test lets it go on or kills it.
class PausedSave {
public:
    // With `namedOnly`, the child can make no unnamed file, as on a file
    // system without them; `mask` is its umask.
    PausedSave(const fs::path& target, bool namedOnly, mode_t mask = 022) {
        // One pipe carries lines from the child. The other never carries a byte: closing its write
        // end is what tells the child to go on.
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0) {
            throw std::runtime_error("pipe failed");
        }
        child_ = fork();
        if (child_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (child_ == 0) {
            // The child must drop its own copy of the write end of toChild, or its read would
            // never see the end of the pipe when the parent closes the other copy. runChild does
            // not return, so the child never reaches the parent's code below.
            close(toParent[0]);
            close(toChild[1]);
            runChild(target, namedOnly, mask, toParent[1], toChild[0]);
        }
        // While the parent held this end open, readLine would wait forever after the child had
        // died.
        close(toParent[1]);
        close(toChild[0]);
        fromChild_ = toParent[0];
        toChild_ = toChild[1];
    }

    ~PausedSave() {
        // The kill comes before the pipes are closed, because closing toChild_ first would let the
        // child finish its save. finish and kill set child_ to 0 once the child is reaped;
        // signalling process 0 would hit the test's whole process group.
        if (child_ > 0) {
            kill(SIGKILL);
        }
        close(fromChild_);
        if (toChild_ >= 0) {
            close(toChild_);
        }
    }

    PausedSave(const PausedSave&) = delete;
    PausedSave& operator=(const PausedSave&) = delete;

    // Waits until the save has written its first chunk; returns why it did
    // not get there, or nothing.
    std::string started() {
        // Any other line is the reason: either a skip, or what the save said if it failed before
        // its first chunk was done.
        const std::string line = readLine();
        return line == "started" ? "" : line;
    }

    // Lets the save go on to its end and returns what it said.
    std::string finish() {
        // Ends the child's read, which wakes the save. Setting the descriptor to -1 keeps the
        // destructor from closing it again.
        close(toChild_);
        toChild_ = -1;
        std::string said = readLine();
        waitpid(child_, nullptr, 0);
        child_ = 0;
        return said;
    }

    // Returns only after the child is reaped, so its files are closed and its locks released when
    // the test looks at the folder.
    void kill(int signal) {
        ::kill(child_, signal);
        waitpid(child_, nullptr, 0);
        child_ = 0;
    }

private:
    [[noreturn]] static void runChild(const fs::path& target, bool namedOnly, mode_t mask, int out, int in) {
        const auto say = [out](const std::string& line) {
            const std::string text = line + "\n";
            const ssize_t written = write(out, text.data(), text.size());
            (void)written;
        };
        if (namedOnly) {
            // Comes before the save, since the filter affects only later opens. The reason goes
            // out as the child's first line, where started picks it up.
            if (std::string why = testing::forbidUnnamedFiles(); !why.empty()) {
                say("skip: " + why);
                _exit(0);
            }
        }
        // Set in the child, so that the umask of the test process stays as it was.
        umask(mask);
        SineSource source(kLongToneSamples);
        bool told = false;
        const auto pauseOnce = [&](std::uint64_t, std::uint64_t) {
            // Only the first progress call announces itself and waits; the later ones return at
            // once, so the save runs to its end.
            if (!told) {
                told = true;
                say("started");
                char go = 0;
                // Returns once the test closes its end.
                const ssize_t got = read(in, &go, 1);
                (void)got;
            }
            return true;
        };
        std::string said = "saved";
        try {
            saveSound(target, SoundFileFormat::Wav, source, pauseOnce);
        } catch (const SoundFileError& error) {
            said = reportOf(error);
        }
        say(said);
        // Leaves without unwinding: the child has a copy of the test's TempFolder, whose
        // destructor would delete the folder under the parent.
        _exit(0);
    }

    [[nodiscard]] std::string readLine() const {
        std::string line;
        char c = 0;
        // Takes one byte at a time, so nothing after the line break is swallowed: "saved" may
        // follow "started" in the same pipe and belongs to the next call. The end of the pipe ends
        // a line too.
        while (read(fromChild_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    pid_t child_ = 0;
    int fromChild_ = -1;
    int toChild_ = -1;
};

// The hidden temporary files beside the target in `folder`.
std::vector<fs::path> temporariesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.ends_with(".part")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Keeps the permission and special bits and drops the file type. A file that cannot be examined
// gives 0, which no row expects.
mode_t modeOf(const fs::path& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class KilledSaveTest : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Signals, KilledSaveTest, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGKILL ? "sigkill" : "sigterm"); });

// SIGKILL cannot be caught, so no code of the save can tidy up after it. The folder stays as it
// was only if the file being written has no name and vanishes with its last descriptor.
TEST_P(KilledSaveTest, LeavesTheOldFileAndNothingElse) {
    TempFolder folder;
    const fs::path kept = folder / "kept.wav";
    writeBytes(kept, kKeptContent);
    PausedSave save(kept, false);
    ASSERT_EQ(save.started(), "");
    EXPECT_EQ(namesIn(folder.path()), "kept.wav") << "the new file has no name while it is written";

    save.kill(GetParam());

    EXPECT_EQ(namesIn(folder.path()), "kept.wav");
    EXPECT_EQ(bytesOf(kept), kKeptContent);
}

struct PermissionsCase {
    const char* name;
    std::optional<mode_t> old;  // the target's mode; nothing for a new name
    mode_t umask;
    mode_t expected;  // of the temporary file from the start, and of the saved file
};

void PrintTo(const PermissionsCase& row, std::ostream* out) { *out << row.name; }

class NamedFallbackTest : public ::testing::TestWithParam<PermissionsCase> {};

// A new name gets 0666 without the umask's bits: 0644 under 022 and 0600 under 077. An existing
// file's mode wins over the umask, so 0640 stays 0640 even under 077, which would otherwise have
// cut it to 0600.
INSTANTIATE_TEST_SUITE_P(Modes, NamedFallbackTest,
                         ::testing::Values(PermissionsCase{"private_file", 0600, 022, 0600},
                                           PermissionsCase{"group_readable_file_under_a_strict_umask", 0640, 077, 0640},
                                           PermissionsCase{"new_name", std::nullopt, 022, 0644},
                                           PermissionsCase{"new_name_under_a_strict_umask", std::nullopt, 077, 0600}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no unnamed file can be made, the hidden file beside the target is
// never readable by more people than the target.
TEST_P(NamedFallbackTest, TemporaryFileHasTheTargetsPermissionsFromTheStart) {
    const PermissionsCase& row = GetParam();
    TempFolder folder;
    const fs::path target = folder / "morse.wav";
    if (row.old) {
        writeBytes(target, kKeptContent);
        // chmod is not subject to the umask, so the old file has exactly the row's mode whatever
        // umask the tests run under.
        ASSERT_EQ(chmod(target.c_str(), *row.old), 0);
    }
    PausedSave save(target, true, row.umask);
    if (std::string skip = save.started(); !skip.empty()) {
        GTEST_SKIP() << skip;
    }
    const std::vector<fs::path> temporaries = temporariesIn(folder.path());
    ASSERT_EQ(temporaries.size(), 1U);
    // namesIn sorts its names and a dot comes before letters, so the hidden file is first even
    // when morse.wav is there too.
    EXPECT_TRUE(testing::namesIn(folder.path()).starts_with(".morse.wav.")) << namesIn(folder.path());
    EXPECT_EQ(modeOf(temporaries[0]), row.expected) << std::oct << modeOf(temporaries[0]);

    EXPECT_EQ(save.finish(), "saved");
    EXPECT_EQ(namesIn(folder.path()), "morse.wav");
    EXPECT_EQ(modeOf(target), row.expected) << std::oct << modeOf(target);
    EXPECT_EQ(pcmInWav(target).size(), kLongToneSamples);
}

// Where a save killed midway could not help leaving its hidden file, the
// next save of that name removes it.
TEST(NamedFallback, AKilledSavesFileIsRemovedByTheNextSaveOfThatName) {
    TempFolder folder;
    const fs::path kept = folder / "kept.wav";
    writeBytes(kept, kKeptContent);
    {
        PausedSave save(kept, true);
        if (std::string skip = save.started(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
        save.kill(SIGKILL);
    }
    const std::vector<fs::path> left = temporariesIn(folder.path());
    ASSERT_EQ(left.size(), 1U);
    EXPECT_EQ(bytesOf(kept), kKeptContent);
    // Makes the file look an hour old: a save leaves a fresh one alone, as the just_made row of
    // LeftoverTest shows. The lock needs no such help, as it went with the killed process.
    fs::last_write_time(left[0], fs::last_write_time(left[0]) - std::chrono::hours(1));

    SineSource source(1000);
    // This save runs in the test process, where the filter was never installed, so a leftover must
    // be removed even by a save that could do without a named file.
    ASSERT_EQ(saveSound(kept, SoundFileFormat::Wav, source), Completion::Done);
    EXPECT_EQ(namesIn(folder.path()), "kept.wav");
}

struct LeftoverCase {
    const char* name;
    const char* file;  // beside kept.wav
    bool old;          // unchanged for an hour
    enum class Holder { Nobody, LiveSave, OtherUser, IsALink } holder;
    bool removed;
};

void PrintTo(const LeftoverCase& row, std::ostream* out) { *out << row.name; }

class LeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

using Holder = LeftoverCase::Holder;

// The first row is the one file that may go. Each later row changes one thing about it, the age,
// the lock, the owner, the kind of file, the target's name or the case of the letters in the
// middle, and that alone must be enough to keep it.
INSTANTIATE_TEST_SUITE_P(
    Leftovers, LeftoverTest,
    ::testing::Values(LeftoverCase{"old_and_unlocked", ".kept.wav.a1b2c3.part", true, Holder::Nobody, true},
                      LeftoverCase{"just_made", ".kept.wav.a1b2c3.part", false, Holder::Nobody, false},
                      LeftoverCase{"locked_by_a_live_save", ".kept.wav.a1b2c3.part", true, Holder::LiveSave, false},
                      LeftoverCase{"another_users", ".kept.wav.a1b2c3.part", true, Holder::OtherUser, false},
                      LeftoverCase{"a_link_named_like_one", ".kept.wav.a1b2c3.part", true, Holder::IsALink, false},
                      LeftoverCase{"for_another_name", ".other.wav.a1b2c3.part", true, Holder::Nobody, false},
                      LeftoverCase{"not_of_keytalks_making", ".kept.wav.A1B2C3.part", true, Holder::Nobody, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(LeftoverTest, ASaveRemovesOnlyItsNamesFilesThatAKilledSaveLeft) {
    const LeftoverCase& row = GetParam();
    TempFolder folder;
    const fs::path kept = folder / "kept.wav";
    const fs::path leftover = folder / row.file;
    const fs::path real = folder / "real.txt";
    writeBytes(kept, kKeptContent);
    writeBytes(row.holder == Holder::IsALink ? real : leftover, "half a sound");
    if (row.holder == Holder::IsALink) {
        fs::create_symlink(real, leftover);
    }
    // chown is tried only as root; for any other user the row is skipped.
    if (row.holder == Holder::OtherUser && (geteuid() != 0 || chown(leftover.c_str(), 65534, 65534) != 0)) {
        GTEST_SKIP() << "needs root, to leave a file of another user";
    }
    // Opened in every row but locked in one. A flock lock belongs to this opening of the file, so
    // it stands in the way of the save's own opening even within the same process.
    const int lock = open(leftover.c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    if (row.holder == Holder::LiveSave) {
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }
    // Done after the writing, which would set the time to now again. real.txt exists only in the
    // link's row, hence the check.
    for (const fs::path& file : {leftover, real}) {
        if (row.old && fs::exists(file)) {
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }

    SineSource source(1000);
    ASSERT_EQ(saveSound(kept, SoundFileFormat::Wav, source), Completion::Done);
    // Closing gives up the lock, so it has to wait until the save is over.
    close(lock);

    // symlink_status looks at the link itself; a plain exists would follow it and answer for
    // real.txt.
    EXPECT_EQ(fs::exists(fs::symlink_status(leftover)), !row.removed);
    EXPECT_EQ(pcmInWav(kept).size(), 1000U);
}

}  // namespace
}  // namespace keytalk
