#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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

// The bytes of one sample in a WAV file's data, for the encodings that give
// every sample the same size; nothing for the compressed ones.
std::optional<std::uint64_t> sampleBytesOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return std::nullopt;
    }
}

// A chunk of a WAV or RF64 file as its header gives it, its size filled
// in; nothing where the file has none.
struct Chunk {
    SF_CHUNK_ITERATOR* at;
    SF_CHUNK_INFO info;
};

std::optional<Chunk> findChunk(SNDFILE* sound, const char (&id)[5]) {
    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, id, 4);
    wanted.id_size = 4;
    Chunk chunk{sf_get_chunk_iterator(sound, &wanted), {}};
    if (chunk.at == nullptr || sf_get_chunk_size(chunk.at, &chunk.info) != SF_ERR_NO_ERROR) {
        return std::nullopt;
    }
    return chunk;
}

std::optional<std::uint64_t> wavDataBytes(SNDFILE* sound) {
    const std::optional<Chunk> data = findChunk(sound, "data");
    return data ? std::optional<std::uint64_t>(data->info.datalen) : std::nullopt;
}

// An RF64 file's data chunk says 0xFFFFFFFF; its ds64 chunk holds the real
// size, as 64 bits after the file's own.
std::optional<std::uint64_t> rf64DataBytes(SNDFILE* sound) {
    constexpr std::size_t kDataSizeAt = 8;
    std::optional<Chunk> ds64 = findChunk(sound, "ds64");
    if (!ds64 || ds64->info.datalen < kDataSizeAt + 8) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(ds64->info.datalen);
    ds64->info.data = bytes.data();
    if (sf_get_chunk_data(ds64->at, &ds64->info) != SF_ERR_NO_ERROR) {
        return std::nullopt;
    }
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        size |= std::uint64_t{bytes[kDataSizeAt + i]} << (8 * i);
    }
    return size;
}

// libsndfile shortens the length of a WAV or RF64 file that was cut to
// what the file still holds; its header says what it was meant to hold. A
// size that is no whole number of frames (0xFFFFFFFF, say) is the
// placeholder of a file written as a stream, and says nothing.
std::optional<std::uint64_t> wavDataFrames(SNDFILE* sound, const SF_INFO& info) {
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const std::optional<std::uint64_t> sampleBytes = sampleBytesOf(info.format);
    if (!sampleBytes || info.channels <= 0) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> dataBytes;
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
        dataBytes = wavDataBytes(sound);
    } else if (container == SF_FORMAT_RF64) {
        dataBytes = rf64DataBytes(sound);
    }
    const std::uint64_t frameBytes = *sampleBytes * static_cast<std::uint64_t>(info.channels);
    if (!dataBytes || *dataBytes == 0 || *dataBytes % frameBytes != 0) {
        return std::nullopt;
    }
    return *dataBytes / frameBytes;
}

// What the header states, 0 for nothing: Ogg says SF_COUNT_MAX when it
// found no last page.
std::uint64_t statedFrames(SNDFILE* sound, const SF_INFO& info) {
    const std::uint64_t frames =
        info.frames > 0 && info.frames != SF_COUNT_MAX ? static_cast<std::uint64_t>(info.frames) : 0;
    const std::optional<std::uint64_t> data = wavDataFrames(sound, info);
    return data && *data > frames ? *data : frames;
}

// A NaN would stay in the decoder's filters for good, and a huge value
// would overflow them: neither is sound.
float cleanSample(float sample) { return std::isfinite(sample) ? std::clamp(sample, -1.0F, 1.0F) : 0.0F; }

}  // namespace

struct SoundFileReader::Open {
    fs::path file;
    std::unique_ptr<FileStream> stream;
    SNDFILE* sound = nullptr;
    SoundFileInfo info;
    std::uint64_t position = 0;
    std::vector<float> frames;  // interleaved, for files of more than one channel
    int container = 0;          // libsndfile's major format
    // An Ogg file read to its end whose last page libsndfile did not find:
    // it was cut.
    bool lengthLost = false;
    // The decoder reported a broken stream on the way; reading went on
    // while it gave sound.
    bool brokeOff = false;
    bool atEnd = false;

    ~Open() {
        if (sound != nullptr) {
            sf_close(sound);
        }
    }

    [[noreturn]] void fail(int sndfileError) const { throw readingFailureOf(file, *stream, sndfileError); }
};

SoundFileReader::SoundFileReader(const fs::path& file) : open_(std::make_unique<Open>()) {
    open_->file = file;
    open_->stream = FileStream::openToRead(file);
    SF_INFO info{};
    open_->sound = open_->stream->openSndfile(SFM_READ, info);
    if (open_->sound == nullptr) {
        // Without a handle libsndfile keeps the reason in a global; read it
        // at once.
        open_->fail(sf_error(nullptr));
    }
    open_->info.sampleRate = info.samplerate;
    open_->info.channels = info.channels;
    open_->info.frames = statedFrames(open_->sound, info);
    open_->container = info.format & SF_FORMAT_TYPEMASK;
    open_->lengthLost = open_->container == SF_FORMAT_OGG && info.frames == SF_COUNT_MAX;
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
            for (std::size_t frame = 0; frame < static_cast<std::size_t>(std::max<sf_count_t>(got, 0)); ++frame) {
                rest[frame] = cleanSample(rest[frame]);
            }
        } else {
            const std::size_t wanted = std::min(rest.size(), open.frames.size() / channels);
            got = sf_readf_float(open.sound, open.frames.data(), static_cast<sf_count_t>(wanted));
            for (std::size_t frame = 0; frame < static_cast<std::size_t>(std::max<sf_count_t>(got, 0)); ++frame) {
                float sum = 0;
                for (std::size_t channel = 0; channel < channels; ++channel) {
                    sum += open.frames[frame * channels + channel];
                }
                rest[frame] = cleanSample(sum / static_cast<float>(channels));
            }
        }
        if (open.stream->error()) {
            open.fail(sf_error(open.sound));
        }
        if (sf_error(open.sound) != SF_ERR_NO_ERROR) {
            open.brokeOff = true;
        }
        if (got <= 0) {
            open.atEnd = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    open.position += filled;
    return filled;
}

bool SoundFileReader::endedEarly() const noexcept {
    const Open& open = *open_;
    if (!open.atEnd) {
        return false;
    }
    if (open.info.frames == 0) {
        return open.brokeOff || open.lengthLost;
    }
    // Without a length header an MP3 file's length is an estimate from its
    // size, which may promise a little more than the file holds.
    const std::uint64_t slack = open.container == SF_FORMAT_MPEG ? open.info.frames / 100 : 0;
    return open.position + slack < open.info.frames;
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
