// Time and peak memory of reading Morse code from an hour of FLAC along the
// path of "Read Morse from Sound File…", set beside reading the same file
// without decoding it; and whether the text read is the text saved.
//
//   read_sound_bench [minutes] [folder]
//
// The file goes to a new folder inside `folder`, by default beside this
// program so that it lands on the build's disk; it is removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "morse/morse_codec.h"
#include "sound/morse_sound.h"
#include "soundfile/sound_file.h"
#include "ui/sound_file_commands.h"

namespace {

namespace fs = std::filesystem;

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "PARIS " is the standard word: 50 units, 3 s at 20 WPM. No space after
// the last one: silence after the sound reads as no word break.
std::u16string morseLasting(double minutes) {
    std::u16string text = u"PARIS";
    for (int word = 1; word < static_cast<int>(minutes * 20); ++word) {
        text += u" PARIS";
    }
    return keytalk::TextToMorse(text);
}

void saveFlac(const fs::path& file, const std::u16string& morse) {
    keytalk::MorseSound sound(morse, keytalk::SoundSettings(), keytalk::kSaveSampleRate);
    keytalk::MorseSoundSource source(sound);
    (void)keytalk::saveSound(file, keytalk::SoundFileFormat::Flac, source);
}

// The process's peak resident memory so far, where the system tells it.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::absolute(argv[0]).parent_path();
    const fs::path folder = base / ("read_sound_bench." + std::to_string(std::random_device{}()));
    fs::create_directories(folder);

    const std::u16string shortMorse = morseLasting(1);
    const std::u16string longMorse = morseLasting(minutes);
    const fs::path shortFile = folder / "minute.flac";
    const fs::path longFile = folder / "long.flac";
    saveFlac(shortFile, shortMorse);
    saveFlac(longFile, longMorse);

    // A short read first, so that the peak after the long one shows growth.
    const std::optional<keytalk::MorseFromFile> shortRead = keytalk::readMorseFromFile(shortFile);
    const bool shortMatches = shortRead && shortRead->morse == shortMorse && !shortRead->endedEarly;
    const long peakAfterMinute = peakResidentKiB();

    std::optional<keytalk::MorseFromFile> read;
    const double readSeconds = secondsOf([&] { read = keytalk::readMorseFromFile(longFile); });
    const long peakAfterLong = peakResidentKiB();
    const bool longMatches = read && read->morse == longMorse && !read->endedEarly;

    const double bareSeconds = secondsOf([&] {
        keytalk::SoundFileReader reader(longFile);
        (void)reader.readAll([](std::span<const float>) {});
    });

    const double soundSeconds = minutes * 60;
    std::printf("Reading Morse code from %.0f minutes of FLAC at 48 kHz (%.1f MiB):\n", minutes,
                static_cast<double>(fs::file_size(longFile)) / (1024 * 1024));
    std::printf("  read and decoded               %7.2f s  (%.0f x real time)\n", readSeconds,
                soundSeconds / readSeconds);
    std::printf("  read only, for comparison      %7.2f s  (decoding takes %.0f %% of the read)\n", bareSeconds,
                100 * (readSeconds - bareSeconds) / readSeconds);
    std::printf("  text read is the text saved    %s (one minute: %s)\n", longMatches ? "yes" : "NO",
                shortMatches ? "yes" : "NO");
    if (peakAfterLong >= 0) {
        std::printf(
            "  peak resident memory           %ld KiB after a one-minute read, %ld KiB after %.0f minutes "
            "(%+ld KiB; the text read is %zu KiB)\n",
            peakAfterMinute, peakAfterLong, minutes, peakAfterLong - peakAfterMinute,
            longMorse.size() * sizeof(char16_t) / 1024);
    }

    fs::remove_all(folder);
    return longMatches && shortMatches ? EXIT_SUCCESS : EXIT_FAILURE;
}
