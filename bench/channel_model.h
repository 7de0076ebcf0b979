// The sound a receiver hears: a keyed station made from known text, passed
// through what the air and the radio do to it (noise, fading, a second
// station, static, hum, a drifting or chirping transmitter). Every random
// choice comes from a seed, so a run gives the same samples every time.
// Plain C++, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keytalk::bench {

// Texts of 300 characters and more, each using only characters of the
// Morse table: radio exchanges and plain English.
[[nodiscard]] std::size_t benchTextCount() noexcept;
[[nodiscard]] std::u16string_view benchText(std::size_t index) noexcept;

struct SecondStation {
    double offsetHz = 100;  // its tone above the wanted one
    double relativeDb = 0;  // its level against the wanted station's
    double wpm = 24;
    double startSeconds = 0;  // negative: already sending when the sound starts
};

struct Channel {
    // The wanted station. Its text is split into as many parts as there are
    // speeds, at word breaks, each part sent at its speed.
    std::vector<double> speeds{20};
    double effectiveWpm = 0;  // Farnsworth speed; 0 for standard timing
    double toneHz = 700;
    double driftHz = 0;           // the tone glides evenly by this much over the sound
    double chirpHz = 0;           // each mark starts this far below its tone and settles
    double chirpSeconds = 0.003;  // the time constant of that settling
    double jitter = 0;            // hand-sent timing: each mark and gap times 1 +- jitter
    double edgeSeconds = 0.005;   // raised-cosine edges; 0 for hard keying
    bool phaseRestarts = false;   // each mark starts at a random phase
    double leadingSeconds = 0.5;  // before the first mark (noise, if any, throughout)
    double trailingSeconds = 0.5;

    // Its level. A step changes it halfway through the sound; the SNR then
    // refers to the quieter of the two levels. Fading (sinusoidal in dB, or
    // flat Rayleigh) is scaled to unit mean power, and the SNR refers to
    // that mean.
    double levelStepDb = 0;
    double fadeHz = 0;
    double fadeDepthDb = 0;
    double rayleighDopplerHz = 0;

    std::optional<SecondStation> second;
    bool hum = false;             // 50 Hz mains and its harmonics, at about the tone's level
    double crashesPerSecond = 0;  // static crashes far above the tone
    bool noStation = false;       // the sound holds noise only, for pureNoiseSeconds
    double pureNoiseSeconds = 60;
};

struct ChannelSound {
    std::vector<float> samples;
    int sampleRate = 0;
    std::u16string morse;           // what the wanted station sent, as TextToMorse writes it
    std::vector<double> groupEnds;  // seconds into the sound where each of its groups ends
    double referenceAmplitude = 0;  // the amplitude the SNR refers to
    double toneHz = 0;              // the wanted station's tone at the start
};

// The sound of `text` through `channel`, with white noise at `snrDb` (tone
// power A^2/2 over the noise power in 3 kHz, as testing::noiseSigma
// defines it) or none.
[[nodiscard]] ChannelSound makeChannelSound(const Channel& channel, std::u16string_view text, int sampleRate,
                                            std::optional<double> snrDb, std::uint32_t seed);

}  // namespace keytalk::bench
