#include "soundfile/sound_file.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <vector>

#include <sndfile.h>

#include "soundfile/file_stream.h"
#include "soundfile/new_file.h"

namespace keytalk {
namespace {

namespace fs = std::filesystem;
using detail::failureOf;
using detail::NewFile;

struct FormatRow {
    SoundFileFormat format;
    int sndfileFormat;
    std::string_view extension;
    std::string_view otherExtension;  // also read as this format; empty if none
};

// In search order: a ".wav" name means WAV, which turns into RF64 only by
// its size.
constexpr std::array kFormats{
    FormatRow{SoundFileFormat::Wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", ""},
    FormatRow{SoundFileFormat::Rf64, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, ".wav", ""},
    FormatRow{SoundFileFormat::Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac", ""},
    FormatRow{SoundFileFormat::OggVorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg", ".oga"},
    FormatRow{SoundFileFormat::Mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ".mp3", ""},
};

const FormatRow& rowOf(SoundFileFormat format) {
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [format](const FormatRow& row) { return row.format == format; });
}

// Past this a RIFF header's 32-bit sizes wrap.
constexpr std::uint64_t kRiffLimitBytes = std::uint64_t{1} << 32;

// Samples taken from the source and written at a time: memory stays the
// same however long the sound is.
constexpr std::size_t kChunkSamples = std::size_t{64} * 1024;

struct SndfileCloser {
    void operator()(SNDFILE* sound) const { sf_close(sound); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Moderate settings for the lossy formats: a Morse tone is a plain sine,
// and a small file matters more than the last bit of quality.
bool configureEncoder(SNDFILE* sound, SoundFileFormat format) {
    if (format == SoundFileFormat::OggVorbis) {
        double quality = 0.4;
        return sf_command(sound, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality) == SF_TRUE;
    }
    if (format == SoundFileFormat::Mp3) {
        // The level is read by the bitrate mode, so it goes first.
        double level = 0.5;
        int mode = SF_BITRATE_MODE_VARIABLE;
        return sf_command(sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE &&
               sf_command(sound, SFC_SET_BITRATE_MODE, &mode, sizeof mode) == SF_TRUE;
    }
    return true;
}

}  // namespace

std::string_view extensionFor(SoundFileFormat format) noexcept { return rowOf(format).extension; }

std::optional<SoundFileFormat> formatForFileName(const fs::path& name) {
    const std::u8string own = name.extension().u8string();
    std::string extension(own.begin(), own.end());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const FormatRow& row : kFormats) {
        if (extension == row.extension || (!row.otherExtension.empty() && extension == row.otherExtension)) {
            return row.format;
        }
    }
    return std::nullopt;
}

SoundFileFormat containerFor(SoundFileFormat chosen, std::uint64_t samples) noexcept {
    if (chosen != SoundFileFormat::Wav) {
        return chosen;
    }
    // Compared without forming the byte count, which could itself overflow.
    const bool fits = samples < (kRiffLimitBytes - kWavHeaderBytes + 1) / 2;
    return fits ? SoundFileFormat::Wav : SoundFileFormat::Rf64;
}

Completion saveSound(const fs::path& file, SoundFileFormat format, SoundFileSource& source, const Progress& progress) {
    constexpr SoundFileError::Action kSave = SoundFileError::Action::Save;
    const std::uint64_t total = source.totalSamples();
    // Before a sample is made, so that a name that cannot be saved says so
    // at once.
    const std::unique_ptr<NewFile> out = NewFile::replacing(file);

    SF_INFO info{};
    info.samplerate = source.sampleRate();
    info.channels = 1;
    info.format = rowOf(containerFor(format, total)).sndfileFormat;
    SndfileHandle sound(out->stream().openSndfile(SFM_WRITE, info));
    if (!sound) {
        // Without a handle libsndfile keeps the reason in a global; read it
        // at once.
        throw failureOf(kSave, file, out->stream(), sf_error(nullptr));
    }
    if (!configureEncoder(sound.get(), format)) {
        throw failureOf(kSave, file, out->stream(), sf_error(sound.get()));
    }

    std::vector<float> samples(kChunkSamples);
    std::vector<short> pcm(kChunkSamples);
    std::uint64_t done = 0;
    while (done < total) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSamples, total - done));
        const std::size_t got = source.render(std::span(samples).first(wanted));
        for (std::size_t i = 0; i < got; ++i) {
            pcm[i] = toPcm16(samples[i]);
        }
        const sf_count_t written = sf_write_short(sound.get(), pcm.data(), static_cast<sf_count_t>(got));
        if (written != static_cast<sf_count_t>(got) || out->stream().error()) {
            throw failureOf(kSave, file, out->stream(), sf_error(sound.get()));
        }
        done += got;
        if (progress && !progress(done, total)) {
            return Completion::Cancelled;
        }
        if (got < wanted) {
            break;
        }
    }

    // Closing writes the final sizes into the header, or the encoder's last
    // frames: a failure here still leaves a broken file.
    const int closed = sf_close(sound.release());
    if (closed != SF_ERR_NO_ERROR || out->stream().error()) {
        throw failureOf(kSave, file, out->stream(), closed);
    }
    if (const std::error_code error = out->commit()) {
        throw SoundFileError::system(kSave, file, error);
    }
    return Completion::Done;
}

}  // namespace keytalk
