#include "soundfile/sound_file.h"

#include <algorithm>
#include <array>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <sndfile.h>

#include "soundfile/file_stream.h"

namespace keytalk {
namespace {

namespace fs = std::filesystem;
using detail::failureOf;
using detail::FileStream;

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

// Names longer than this are shortened in the temporary name, which must
// stay within the file system's limit on a name.
constexpr std::size_t kTemporaryStemBytes = 64;
constexpr int kTemporaryNameAttempts = 100;

std::string utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// A hidden name beside the target that says what it belongs to:
// ".<name>.<six letters or digits>.part".
fs::path temporaryNameFor(const fs::path& target, std::mt19937& random) {
    std::u8string stem = target.filename().u8string();
    if (stem.size() > kTemporaryStemBytes) {
        std::size_t cut = kTemporaryStemBytes;
        // Back off to the start of a character.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    static constexpr std::u8string_view kLetters = u8"abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::u8string name = u8"." + stem + u8".";
    for (int i = 0; i < 6; ++i) {
        name += kLetters[pick(random)];
    }
    name += u8".part";
    return target.parent_path() / fs::path(name);
}

// Saving through a link replaces the file it points to, not the link.
fs::path placeOf(const fs::path& file) {
    std::error_code error;
    if (fs::is_symlink(file, error)) {
        fs::path resolved = fs::canonical(file, error);
        if (!error) {
            return resolved;
        }
    }
    return file;
}

// The file a save writes into; removed unless it was renamed into place.
class PartFile {
public:
    explicit PartFile(const fs::path& place, std::error_code& error) {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            path_ = temporaryNameFor(place, random);
            stream_ = FileStream::open(path_, FileStream::Mode::CreateNew, error);
            if (stream_ || error != std::errc::file_exists) {
                break;
            }
        }
        if (!stream_) {
            path_.clear();
        }
    }

    ~PartFile() {
        stream_.reset();
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    [[nodiscard]] bool created() const noexcept { return stream_ != nullptr; }
    [[nodiscard]] FileStream& stream() { return *stream_; }

    std::error_code moveTo(const fs::path& place) {
        std::error_code error = stream_->close(true);
        stream_.reset();
        if (error) {
            return error;
        }
        // Like an edit in place, the new file keeps the old one's permissions.
        const fs::file_status old = fs::status(place, error);
        if (!error && fs::is_regular_file(old)) {
            fs::permissions(path_, old.permissions(), error);
        }
        fs::rename(path_, place, error);
        if (!error) {
            path_.clear();
        }
        return error;
    }

private:
    fs::path path_;
    std::unique_ptr<FileStream> stream_;
};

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
    std::string extension = utf8(name.extension().u8string());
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
    const fs::path place = placeOf(file);

    std::error_code error;
    PartFile part(place, error);
    if (!part.created()) {
        throw SoundFileError::system(kSave, file, error);
    }

    SF_INFO info{};
    info.samplerate = source.sampleRate();
    info.channels = 1;
    info.format = rowOf(containerFor(format, total)).sndfileFormat;
    SndfileHandle sound(part.stream().openSndfile(SFM_WRITE, info));
    if (!sound) {
        // Without a handle libsndfile keeps the reason in a global; read it
        // at once.
        throw failureOf(kSave, file, part.stream(), sf_error(nullptr));
    }
    if (!configureEncoder(sound.get(), format)) {
        throw failureOf(kSave, file, part.stream(), sf_error(sound.get()));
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
        if (written != static_cast<sf_count_t>(got) || part.stream().error()) {
            throw failureOf(kSave, file, part.stream(), sf_error(sound.get()));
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
    if (closed != SF_ERR_NO_ERROR || part.stream().error()) {
        throw failureOf(kSave, file, part.stream(), closed);
    }
    error = part.moveTo(place);
    if (error) {
        throw SoundFileError::system(kSave, file, error);
    }
    return Completion::Done;
}

}  // namespace keytalk
