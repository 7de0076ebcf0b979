// Saving Morse sound to files and reading sound files back, through
// libsndfile. It lives beside the core rather than in it, so that morse/
// stays free of I/O. Nothing here keeps global state: a save or a read may
// run on any thread, one per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "sound/morse_sound.h"
#include "soundfile/sound_file_error.h"

namespace keytalk {

enum class SoundFileFormat { Wav, Rf64, Flac, OggVorbis, Mp3 };

// The rate Morse sound is saved at.
inline constexpr int kSaveSampleRate = 48000;

// The extension a format's files get: RF64 files are WAV files too.
[[nodiscard]] std::string_view extensionFor(SoundFileFormat format) noexcept;

// The format a file name asks for by its extension, in any case, or nothing.
[[nodiscard]] std::optional<SoundFileFormat> formatForFileName(const std::filesystem::path& name);

// The bytes before the samples in the mono 16-bit WAV files saved here.
inline constexpr std::uint64_t kWavHeaderBytes = 44;

// The format a save of `samples` samples in `chosen` writes. A RIFF header
// counts the file's bytes in 32 bits, so a WAV file that would reach 4 GiB
// is written as RF64 instead; every other choice stands.
[[nodiscard]] SoundFileFormat containerFor(SoundFileFormat chosen, std::uint64_t samples) noexcept;

enum class Completion { Done, Cancelled };

// Told after each chunk how many of the samples (or frames) are done, on the
// thread doing the work. Returning false stops the work.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Where the samples of a save come from: mono, in -1..1.
class SoundFileSource {
public:
    virtual ~SoundFileSource() = default;

    [[nodiscard]] virtual int sampleRate() const = 0;
    // How many samples render() gives from now on, in all.
    [[nodiscard]] virtual std::uint64_t totalSamples() const = 0;
    // Fills `out` with the next samples and returns how many it wrote:
    // fewer than out.size() only at the end.
    virtual std::size_t render(std::span<float> out) = 0;
};

// Saves what the window plays.
class MorseSoundSource final : public SoundFileSource {
public:
    explicit MorseSoundSource(MorseSound& sound) : sound_(sound) {}

    [[nodiscard]] int sampleRate() const override { return sound_.sampleRate(); }
    [[nodiscard]] std::uint64_t totalSamples() const override { return sound_.totalSamples() - sound_.position(); }
    std::size_t render(std::span<float> out) override { return sound_.render(out); }

private:
    MorseSound& sound_;
};

// Writes all of `source` to `file` in `format` (as containerFor decides),
// as 16-bit samples made by toPcm16. The name is checked before a sample is
// made: a folder that is missing or closed, a name too long, a link to
// nothing or one another user made in a shared folder, a pipe or a device
// fail at once. The new file is written without a name (on Linux) or under
// a hidden one beside its place, and takes its place once complete, so an
// old file of that name is replaced whole or, on cancelling, on any failure
// or when the program is killed, left as it was. A live link is saved
// through, and stays. Throws SoundFileError; exceptions from `source` or
// `progress` pass through, with the same cleaning up.
Completion saveSound(const std::filesystem::path& file, SoundFileFormat format, SoundFileSource& source,
                     const Progress& progress = {});

struct SoundFileInfo {
    int sampleRate = 0;
    int channels = 0;
    // As the file's header states it, even where the file holds fewer; 0
    // when it states none. MP3 files without a length header estimate it.
    std::uint64_t frames = 0;
};

// Reads any file libsndfile reads (WAV, RF64, FLAC, Ogg, MP3 and more) as
// mono samples in -1..1, the channels of each frame averaged; a sample that
// is no number (NaN, infinity) is read as silence. Only regular files are
// read: a pipe, a device or a socket is refused at once. Throws
// SoundFileError, from the constructor if the file cannot be opened or is
// no sound file, from reading if the system fails to read it. A file that
// ends before its header says reads as far as it goes: endedEarly() tells.
class SoundFileReader {
public:
    explicit SoundFileReader(const std::filesystem::path& file);
    ~SoundFileReader();
    SoundFileReader(SoundFileReader&& other) noexcept;
    SoundFileReader& operator=(SoundFileReader&& other) noexcept;

    [[nodiscard]] const SoundFileInfo& info() const noexcept;
    // Frames read so far.
    [[nodiscard]] std::uint64_t position() const noexcept;

    // Fills `out` with the next frames and returns how many it wrote: fewer
    // than out.size() only at the end.
    std::size_t read(std::span<float> out);

    // Reads the rest in chunks, handing each to `sink`, until the end or
    // until `progress` says stop.
    Completion readAll(const std::function<void(std::span<const float>)>& sink, const Progress& progress = {});

    // Once reading has reached the end: whether the file ended before the
    // frames its header states, or broke off where it states none. What
    // was read up to there is all there is.
    [[nodiscard]] bool endedEarly() const noexcept;

private:
    struct Open;
    std::unique_ptr<Open> open_;
};

}  // namespace keytalk
