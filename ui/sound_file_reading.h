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

// Morse text as TextToMorse writes it, read on the calling thread; nothing
// when `progress` stopped it. Throws SoundFileError when the file cannot be
// read, or its rate is one the decoder does not take.
[[nodiscard]] std::optional<std::u16string> readMorseFromFile(const std::filesystem::path& file,
                                                              const ReadProgress& progress = {});

}  // namespace keytalk
