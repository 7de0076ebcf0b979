// Reading Morse code from a sound file, as "Read Morse from Sound File…"
// does; shared by the window and keytalk-cli, so it needs no Qt at all.
//
// Nothing here names the sound file library's types, so that the window
// builds the same with or without it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace keytalk {

// Told after each chunk how many of the file's frames are done; returning
// false stops the reading.
using ReadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// How much of a sound file was read, at its rate.
struct FramesRead {
    std::uint64_t frames = 0;
    std::uint64_t framesStated = 0;  // what the file's header says it holds; 0 when it says nothing
    int sampleRate = 0;
};

// What reading Morse code from a sound file found.
struct MorseFromFile {
    std::u16string morse;  // as TextToMorse writes it
    // Set when the file ended before its header said: how much was read.
    std::optional<FramesRead> endedEarly;
};

// Reads Morse code from a sound file on the calling thread; nothing when
// `progress` stopped it. A file that ended early gives what was read, and
// says so. `listenAtHz`: the tone to keep to, or nothing to find it.
// Throws SoundFileError when the file cannot be read, or its rate is one
// the decoder does not take.
[[nodiscard]] std::optional<MorseFromFile> readMorseFromFile(const std::filesystem::path& file,
                                                             const ReadProgress& progress = {},
                                                             std::optional<double> listenAtHz = std::nullopt);

}  // namespace keytalk
