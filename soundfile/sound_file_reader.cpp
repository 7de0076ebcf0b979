#include <algorithm>
#include <vector>

#include <sndfile.h>

#include "soundfile/file_stream.h"
#include "soundfile/sound_file.h"

namespace keytalk {
namespace {

namespace fs = std::filesystem;
using detail::FileStream;

// Interleaved samples read at a time, whatever the channel count.
constexpr std::size_t kChunkSamples = std::size_t{64} * 1024;

SoundFileError readingFailureOf(const fs::path& file, const FileStream& stream, int sndfileError) {
    if (!stream.error() &&
        (sndfileError == SF_ERR_UNRECOGNISED_FORMAT || sndfileError == SF_ERR_UNSUPPORTED_ENCODING)) {
        return SoundFileError::notSoundFile(file);
    }
    return detail::failureOf(SoundFileError::Action::Read, file, stream, sndfileError);
}

}  // namespace

struct SoundFileReader::Open {
    fs::path file;
    std::unique_ptr<FileStream> stream;
    SNDFILE* sound = nullptr;
    SoundFileInfo info;
    std::uint64_t position = 0;
    std::vector<float> frames;  // interleaved, for files of more than one channel

    ~Open() {
        if (sound != nullptr) {
            sf_close(sound);
        }
    }

    [[noreturn]] void fail(int sndfileError) const { throw readingFailureOf(file, *stream, sndfileError); }
};

SoundFileReader::SoundFileReader(const fs::path& file) : open_(std::make_unique<Open>()) {
    open_->file = file;
    std::error_code error;
    open_->stream = FileStream::open(file, FileStream::Mode::Read, error);
    if (!open_->stream) {
        throw SoundFileError::system(SoundFileError::Action::Read, file, error);
    }
    SF_INFO info{};
    open_->sound = open_->stream->openSndfile(SFM_READ, info);
    if (open_->sound == nullptr) {
        // Without a handle libsndfile keeps the reason in a global; read it
        // at once.
        open_->fail(sf_error(nullptr));
    }
    open_->info.sampleRate = info.samplerate;
    open_->info.channels = info.channels;
    open_->info.frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    if (info.channels > 1) {
        open_->frames.resize(std::max<std::size_t>(kChunkSamples, static_cast<std::size_t>(info.channels)));
    }
}

SoundFileReader::~SoundFileReader() = default;
SoundFileReader::SoundFileReader(SoundFileReader&&) noexcept = default;
SoundFileReader& SoundFileReader::operator=(SoundFileReader&&) noexcept = default;

const SoundFileInfo& SoundFileReader::info() const noexcept { return open_->info; }

std::uint64_t SoundFileReader::position() const noexcept { return open_->position; }

std::size_t SoundFileReader::read(std::span<float> out) {
    Open& open = *open_;
    const auto channels = static_cast<std::size_t>(open.info.channels);
    std::size_t filled = 0;
    while (filled < out.size()) {
        std::span<float> rest = out.subspan(filled);
        sf_count_t got = 0;
        if (channels == 1) {
            got = sf_readf_float(open.sound, rest.data(), static_cast<sf_count_t>(rest.size()));
        } else {
            const std::size_t wanted = std::min(rest.size(), open.frames.size() / channels);
            got = sf_readf_float(open.sound, open.frames.data(), static_cast<sf_count_t>(wanted));
            for (std::size_t frame = 0; frame < static_cast<std::size_t>(got); ++frame) {
                float sum = 0;
                for (std::size_t channel = 0; channel < channels; ++channel) {
                    sum += open.frames[frame * channels + channel];
                }
                rest[frame] = sum / static_cast<float>(channels);
            }
        }
        if (open.stream->error() || sf_error(open.sound) != SF_ERR_NO_ERROR) {
            open.fail(sf_error(open.sound));
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    open.position += filled;
    return filled;
}

Completion SoundFileReader::readAll(const std::function<void(std::span<const float>)>& sink, const Progress& progress) {
    std::vector<float> chunk(kChunkSamples);
    for (;;) {
        const std::size_t got = read(chunk);
        if (got == 0) {
            return Completion::Done;
        }
        sink(std::span<const float>(chunk).first(got));
        if (progress && !progress(position(), info().frames)) {
            return Completion::Cancelled;
        }
        if (got < chunk.size()) {
            return Completion::Done;
        }
    }
}

}  // namespace keytalk
