// Reads Morse code from the sound of a keyed tone: finds the tone and the
// speed by itself and writes what it hears as Morse text, in the form
// TextToMorse writes (each group followed by three spaces, a word break as
// the word code followed by three spaces). Plain C++, no I/O.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace keytalk {

inline constexpr int kMinDecoderSampleRate = 4000;
inline constexpr int kMaxDecoderSampleRate = 192000;
// The tones the decoder can be told to listen at: the range the program's
// tone setting has.
inline constexpr double kMinListenAtHz = 300;
inline constexpr double kMaxListenAtHz = 1200;

class MorseDecoder {
public:
    // Without `listenAtHz` the decoder finds the tone by itself and keeps to
    // the station it found first; with it, it follows only a station within
    // about 50 Hz of that tone and filters out others further off.
    // Throws std::invalid_argument for a rate outside
    // kMinDecoderSampleRate..kMaxDecoderSampleRate, or a tone outside
    // kMinListenAtHz..kMaxListenAtHz.
    explicit MorseDecoder(int sampleRate, std::optional<double> listenAtHz = std::nullopt);
    ~MorseDecoder();
    // A decoder moved from may only be assigned to or destroyed.
    MorseDecoder(MorseDecoder&& other) noexcept;
    MorseDecoder& operator=(MorseDecoder&& other) noexcept;

    // Mono samples, any number at a time: the text is the same whatever
    // sizes the buffers have.
    void feed(std::span<const float> samples);

    // Ends the input: decodes what is still held back and writes the last
    // group. The decoder then starts afresh, keeping text not yet taken.
    void finish();

    // The Morse text decoded since the last call. Text is held back while
    // the decoder learns the speed (a few characters at the start), until
    // a gap shows where a group ends, and for up to a few seconds where
    // the keying stops fitting the speed followed, as when the sender
    // changes speed, so that it can be read at the new speed.
    [[nodiscard]] std::u16string takeText();

    // The speed and the tone being followed; nothing until one is found.
    [[nodiscard]] std::optional<double> wpm() const;
    [[nodiscard]] std::optional<double> toneHz() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace keytalk
