/*
 * Encodes one channel of samples to MP3 through libsndfile and decodes the bytes again. Five
 * callbacks stand in for a disk file: libsndfile writes into a MemoryFile through them, the
 * position goes back to the start, and a second handle reads the same bytes. Builds without
 * KEYTALK_BENCH_MP3 get a version that returns nothing and needs no libsndfile.
 */
#include "mp3_round_trip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef KEYTALK_BENCH_MP3
#include <sndfile.h>
#endif

namespace keytalk::bench {

#ifdef KEYTALK_BENCH_MP3
namespace {

// A file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<char> bytes;
    // Shared by reading and writing, and kept between 0 and bytes.size(), so a write starts inside
    // the bytes or right at their end.
    sf_count_t at = 0;
};

MemoryFile& fileOf(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t length(void* user) { return static_cast<sf_count_t>(fileOf(user).bytes.size()); }

sf_count_t seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = fileOf(user);
    const sf_count_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? length(user) : 0;
    file.at = std::clamp<sf_count_t>(base + offset, 0, length(user));
    return file.at;
}

sf_count_t read(void* out, sf_count_t count, void* user) {
    MemoryFile& file = fileOf(user);
    const sf_count_t got = std::clamp<sf_count_t>(length(user) - file.at, 0, count);
    std::memcpy(out, file.bytes.data() + file.at, static_cast<std::size_t>(got));
    file.at += got;
    return got;
}

sf_count_t write(const void* in, sf_count_t count, void* user) {
    MemoryFile& file = fileOf(user);
    const auto end = static_cast<std::size_t>(file.at + count);
    // Grows only past the present end: writing 10 bytes at 95 of 100 makes 105, while writing them
    // at 0 replaces bytes in place.
    if (end > file.bytes.size()) {
        file.bytes.resize(end);
    }
    std::memcpy(file.bytes.data() + file.at, in, static_cast<std::size_t>(count));
    file.at += count;
    return count;
}

sf_count_t tell(void* user) { return fileOf(user).at; }

// libsndfile's setting for a constant bit rate: 0 asks for the most the
// MPEG version allows, 1 for the least, evenly between.
double compressionFor(int sampleRate, int kbps) {
    // Rates below 16000 keep this range of 8 to 64 kbps. At 48000, 128 kbps gives (320 - 128) /
    // (320 - 32) = 0.67.
    double most = 64;
    double least = 8;
    if (sampleRate >= 32000) {
        most = 320;
        least = 32;
    } else if (sampleRate >= 16000) {
        most = 160;
    }
    return std::clamp((most - kbps) / (most - least), 0.0, 1.0);
}

}  // namespace

std::optional<std::vector<float>> mp3RoundTrip(std::span<const float> samples, int sampleRate, int kbps) {
    SF_VIRTUAL_IO io{length, seek, read, write, tell};
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (out == nullptr) {
        return std::nullopt;
    }
    int mode = SF_BITRATE_MODE_CONSTANT;
    double compression = compressionFor(sampleRate, kbps);
    sf_command(out, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(out, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    float loudest = 0;
    for (const float s : samples) {
        loudest = std::max(loudest, std::abs(s));
    }
    // Only turns down: a peak of 2 gives 0.5, while a peak of 0.3 leaves the samples as they are.
    const float scale = loudest > 1 ? 1 / loudest : 1;
    std::vector<float> scaled(samples.begin(), samples.end());
    for (float& s : scaled) {
        s *= scale;
    }
    const sf_count_t written = sf_writef_float(out, scaled.data(), static_cast<sf_count_t>(scaled.size()));
    // Closed before the count is checked, so that the file is finished and the handle freed on
    // both paths.
    sf_close(out);
    if (written != static_cast<sf_count_t>(scaled.size())) {
        return std::nullopt;
    }

    file.at = 0;
    SF_INFO readInfo{};
    SNDFILE* in = sf_open_virtual(&io, SFM_READ, &readInfo, &file);
    if (in == nullptr) {
        return std::nullopt;
    }
    // One second of room beyond the input, since MP3 coding pads the sound; the resize below cuts
    // the vector to the frames really read.
    std::vector<float> decoded(scaled.size() + static_cast<std::size_t>(sampleRate));
    const sf_count_t got = sf_readf_float(in, decoded.data(), static_cast<sf_count_t>(decoded.size()));
    sf_close(in);
    decoded.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)));
    return decoded;
}

#else

std::optional<std::vector<float>> mp3RoundTrip(std::span<const float>, int, int) { return std::nullopt; }

#endif

}  // namespace keytalk::bench
