// Mixed signals for testing the decoder's stages after the mixer: the
// tone already at 0 Hz, keyed from known marks and gaps, in complex
// Gaussian noise.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "kit/synthetic_morse.h"

namespace keytalk::testing {

struct Baseband {
    double rate = 500;
    double amplitude = 1;
    double noisePower = 0;  // per complex sample
    // Each mark at a phase of its own, as from a generator that keys a
    // fresh oscillator; otherwise the phase runs on.
    bool phaseRestarts = false;
    std::uint32_t seed = 1;
};

// Marks and gaps in whole samples, as the signal holds them.
struct SampledSpan {
    bool keyed;
    int length;
};

inline std::vector<SampledSpan> sampledSpans(const std::vector<KeyedSpan>& spans, double rate) {
    std::vector<SampledSpan> sampled;
    sampled.reserve(spans.size());
    for (const KeyedSpan& span : spans) {
        sampled.push_back({span.keyed, static_cast<int>(std::lround(span.seconds * rate))});
    }
    return sampled;
}

// `lead` samples of silence, then the spans, then `trail` of silence.
inline std::vector<std::complex<float>> baseband(const std::vector<SampledSpan>& spans, const Baseband& signal,
                                                 int lead, int trail) {
    std::mt19937 generator(signal.seed);
    double phase = 0.7;
    std::vector<std::complex<float>> samples(static_cast<std::size_t>(lead));
    for (const SampledSpan& span : spans) {
        if (span.keyed && signal.phaseRestarts) {
            phase = 2 * std::numbers::pi * uniform01(generator);
        }
        const std::complex<float> value =
            span.keyed ? std::complex<float>(std::polar(signal.amplitude, phase)) : std::complex<float>();
        samples.insert(samples.end(), static_cast<std::size_t>(span.length), value);
    }
    samples.insert(samples.end(), static_cast<std::size_t>(trail), std::complex<float>());
    if (signal.noisePower > 0) {
        const double sigma = std::sqrt(signal.noisePower / 2);
        for (std::complex<float>& sample : samples) {
            const double radius = sigma * std::sqrt(-2 * std::log(1 - uniform01(generator)));
            const double angle = 2 * std::numbers::pi * uniform01(generator);
            sample += std::complex<float>(std::polar(radius, angle));
        }
    }
    return samples;
}

}  // namespace keytalk::testing
