// Time to save an hour of Morse sound in each format, set beside a plain
// buffered write of as many bytes as the WAV file holds, in the same folder;
// and the peak memory of the process, which must not grow with the sound.
//
//   soundfile_bench [minutes] [folder]
//
// The files go to a new folder inside `folder`, by default beside this
// program so that they land on the build's disk; it is removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "morse/morse_codec.h"
#include "sound/morse_sound.h"
#include "soundfile/sound_file.h"

namespace {

namespace fs = std::filesystem;
using keytalk::SoundFileFormat;

constexpr std::size_t kPlainChunkBytes = std::size_t{64} * 1024;

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "PARIS " is the standard word: 50 units, 3 s at 20 WPM.
std::u16string morseLasting(double minutes) {
    std::u16string text;
    for (int word = 0; word < static_cast<int>(minutes * 20); ++word) {
        text += u"PARIS ";
    }
    return keytalk::TextToMorse(text);
}

keytalk::MorseSound soundLasting(double minutes) {
    keytalk::SoundSettings settings;  // 20 WPM, 700 Hz
    return keytalk::MorseSound(morseLasting(minutes), settings, keytalk::kSaveSampleRate);
}

// The same samples again and again, so that a save's time is the writer's.
class RepeatingSource : public keytalk::SoundFileSource {
public:
    explicit RepeatingSource(std::uint64_t samples) : left_(samples), pattern_(std::size_t{64} * 1024) {
        keytalk::MorseSound sound = soundLasting(1);
        pattern_.resize(sound.render(pattern_));
    }

    [[nodiscard]] int sampleRate() const override { return keytalk::kSaveSampleRate; }
    [[nodiscard]] std::uint64_t totalSamples() const override { return left_; }
    std::size_t render(std::span<float> out) override {
        std::size_t written = 0;
        while (written < out.size() && left_ > 0) {
            const std::size_t count =
                std::min({out.size() - written, pattern_.size(), static_cast<std::size_t>(left_)});
            std::copy_n(pattern_.begin(), count, out.begin() + static_cast<std::ptrdiff_t>(written));
            written += count;
            left_ -= count;
        }
        return written;
    }

private:
    std::uint64_t left_;
    std::vector<float> pattern_;
};

// What the saves are measured against: fwrite in 64 KiB chunks, then, as a
// save does, flushed to the disk.
void plainWrite(const fs::path& file, std::uint64_t bytes, bool sync) {
    std::FILE* out = std::fopen(file.string().c_str(), "wb");
    if (out == nullptr) {
        std::perror("fopen");
        std::exit(1);
    }
    const std::vector<char> chunk(kPlainChunkBytes, 1);
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        if (std::fwrite(chunk.data(), 1, count, out) != count) {
            std::perror("fwrite");
            std::exit(1);
        }
        left -= count;
    }
    std::fflush(out);
    if (sync) {
#ifdef _WIN32
        _commit(_fileno(out));
#else
        fsync(fileno(out));
#endif
    }
    std::fclose(out);
}

// Peak resident memory of this process in KiB, where the system tells it.
long peakResidentKiB() {
#ifdef __linux__
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
#endif
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const fs::path base = (argc > 2 ? fs::absolute(argv[2]) : fs::absolute(argv[0]).parent_path()).lexically_normal();
    const fs::path folder = base / ("soundfile-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const double hours = minutes / 60;

    // A short save first, so that the peak after the long ones shows growth.
    {
        keytalk::MorseSound sound = soundLasting(1);
        keytalk::MorseSoundSource source(sound);
        keytalk::saveSound(folder / "warm-up.wav", SoundFileFormat::Wav, source);
        fs::remove(folder / "warm-up.wav");
    }
    const long peakAfterMinute = peakResidentKiB();

    const std::uint64_t samples = soundLasting(minutes).totalSamples();
    const std::uint64_t wavBytes = keytalk::kWavHeaderBytes + 2 * samples;
    std::printf("%.0f minutes of Morse at 20 WPM: %llu samples at %d Hz, %.1f MB as WAV, in %s\n", minutes,
                static_cast<unsigned long long>(samples), keytalk::kSaveSampleRate, static_cast<double>(wavBytes) / 1e6,
                folder.string().c_str());

    const double rendering = secondsOf([&] {
        keytalk::MorseSound sound = soundLasting(minutes);
        std::vector<float> buffer(std::size_t{64} * 1024);
        while (sound.render(buffer) > 0) {
        }
    });
    std::printf("  rendering alone               %7.2f s\n", rendering);

    const fs::path plain = folder / "plain.bin";
    const double plainUnsynced = secondsOf([&] { plainWrite(plain, wavBytes, false); });
    fs::remove(plain);
    const double plainSynced = secondsOf([&] { plainWrite(plain, wavBytes, true); });
    fs::remove(plain);
    std::printf("  plain write, flushed to disk  %7.2f s   (%.2f s left in the page cache)\n", plainSynced,
                plainUnsynced);

    const fs::path wav = folder / "morse.wav";
    const double wavFromRepeats = secondsOf([&] {
        RepeatingSource source(samples);
        keytalk::saveSound(wav, SoundFileFormat::Wav, source);
    });
    fs::remove(wav);
    const double wavFromSound = secondsOf([&] {
        keytalk::MorseSound sound = soundLasting(minutes);
        keytalk::MorseSoundSource source(sound);
        keytalk::saveSound(wav, SoundFileFormat::Wav, source);
    });
    fs::remove(wav);
    std::printf("  WAV save, samples at hand     %7.2f s   ratio to the plain write %.2f (goal <= 1.5)\n",
                wavFromRepeats, wavFromRepeats / plainSynced);
    std::printf("  WAV save, rendering them      %7.2f s   ratio to the plain write %.2f\n", wavFromSound,
                wavFromSound / plainSynced);

    struct Encoded {
        const char* name;
        SoundFileFormat format;
        const char* file;
    };
    for (const Encoded& encoded : {Encoded{"FLAC", SoundFileFormat::Flac, "morse.flac"},
                                   Encoded{"Ogg Vorbis", SoundFileFormat::OggVorbis, "morse.ogg"},
                                   Encoded{"MP3", SoundFileFormat::Mp3, "morse.mp3"}}) {
        const fs::path file = folder / encoded.file;
        const double seconds = secondsOf([&] {
            keytalk::MorseSound sound = soundLasting(minutes);
            keytalk::MorseSoundSource source(sound);
            keytalk::saveSound(file, encoded.format, source);
        });
        const double megabytes = static_cast<double>(fs::file_size(file)) / 1e6;
        fs::remove(file);
        std::printf("  %-10s save, rendering     %7.2f s per hour of sound, %.1f MB per hour\n", encoded.name,
                    seconds / hours, megabytes / hours);
    }

    const long peakAfterAll = peakResidentKiB();
    if (peakAfterAll >= 0) {
        std::printf("  peak resident memory          %ld KiB after a one-minute save, %ld KiB after all the above\n",
                    peakAfterMinute, peakAfterAll);
    }
    fs::remove_all(folder);
    return 0;
}
