// A keyed sine wave for testing and measuring the decoder, made here and
// not by the program's own sound generator so that a fault in one cannot
// hide a fault in the other. Random timing and noise come from std::mt19937
// through our own conversions, so a seed gives the same samples with any
// standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

namespace keytalk::testing {

struct Keying {
    double wpm = 20;
    double effectiveWpm = 0;  // Farnsworth speed; 0 for standard timing
    double toneHz = 700;
    double toneEndHz = 0;  // glides evenly from toneHz to this; 0 to hold it
    int sampleRate = 8000;
    double amplitude = 0.5;
    // Hand-sent timing: every mark and gap lasts its nominal length times
    // a factor drawn evenly from 1 - jitter .. 1 + jitter.
    double jitter = 0;
    std::uint32_t seed = 1;
    double leadingSilence = 0.5;
    double trailingSilence = 0.5;
    double edgeSeconds = 0.005;  // raised-cosine rise and fall, centred on each edge
    // Each mark starts its tone at phase zero, as a generator does that
    // keys a fresh oscillator; otherwise the phase runs on, as a
    // transmitter's does.
    bool phaseRestarts = false;
};

// Evenly in [0, 1), from 32 bits.
inline double uniform01(std::mt19937& generator) { return static_cast<double>(generator()) / 4294967296.0; }

struct KeyedSpan {
    bool keyed;
    double seconds;
};

// The tones and gaps of Morse text read as MorseToText reads it: groups of
// dots and dashes between spaces, four or more spaces between two groups
// for a word break. Any group of dots and dashes sounds, in the table or
// not.
inline std::vector<KeyedSpan> keyedSpans(std::u16string_view morse, const Keying& keying) {
    const double dot = 1.2 / keying.wpm;
    double gapUnit = dot;
    if (keying.effectiveWpm > 0 && keying.effectiveWpm < keying.wpm) {
        // "PARIS " is 31 units of tones and gaps within groups and 19 units of
        // gaps between groups; only the 19 stretch to meet the slower speed.
        gapUnit = (60.0 / keying.effectiveWpm - 31 * dot) / 19;
    }
    std::mt19937 generator(keying.seed);
    const auto vary = [&](double seconds) { return seconds * (1 + keying.jitter * (2 * uniform01(generator) - 1)); };

    std::vector<KeyedSpan> spans;
    std::size_t spaces = 0;
    bool inGroup = false;
    for (const char16_t symbol : morse) {
        if (symbol == u' ') {
            ++spaces;
            inGroup = false;
            continue;
        }
        if (!inGroup && !spans.empty()) {
            spans.push_back({false, vary((spaces >= 4 ? 7 : 3) * gapUnit)});
        } else if (inGroup) {
            spans.push_back({false, vary(dot)});
        }
        inGroup = true;
        spaces = 0;
        spans.push_back({true, vary(symbol == u'-' ? 3 * dot : dot)});
    }
    return spans;
}

inline std::vector<float> synthesize(std::u16string_view morse, const Keying& keying) {
    const std::vector<KeyedSpan> spans = keyedSpans(morse, keying);
    double total = keying.leadingSilence + keying.trailingSilence;
    for (const KeyedSpan& span : spans) {
        total += span.seconds;
    }
    const double rate = keying.sampleRate;
    std::vector<float> samples(static_cast<std::size_t>(std::ceil(total * rate)), 0.0F);
    const double glide = keying.toneEndHz > 0 ? (keying.toneEndHz - keying.toneHz) / total : 0.0;  // Hz per second
    const auto phase = [&](double t) { return 2 * std::numbers::pi * (keying.toneHz * t + glide * t * t / 2); };
    const double edge = keying.edgeSeconds;
    // How far the tone has risen `t` seconds after an edge (before it if negative).
    const auto rise = [edge](double t) {
        if (t <= -edge / 2) {
            return 0.0;
        }
        if (t >= edge / 2) {
            return 1.0;
        }
        return 0.5 - 0.5 * std::cos(std::numbers::pi * (t / edge + 0.5));
    };
    double start = keying.leadingSilence;
    for (const KeyedSpan& span : spans) {
        const double end = start + span.seconds;
        if (span.keyed) {
            const auto first = static_cast<std::size_t>(std::max(0.0, std::floor((start - edge) * rate)));
            const auto last = std::min(samples.size(), static_cast<std::size_t>(std::ceil((end + edge) * rate)));
            for (std::size_t n = first; n < last; ++n) {
                const double t = static_cast<double>(n) / rate;
                const double turn = keying.phaseRestarts ? phase(t) - phase(start) : phase(t);
                samples[n] += static_cast<float>(keying.amplitude * rise(t - start) * rise(end - t) * std::sin(turn));
            }
        }
        start = end;
    }
    return samples;
}

// The noise deviation that puts a tone of `amplitude` at `snrDb` over the
// noise in a 3 kHz band: the tone's power while keyed is amplitude^2 / 2,
// and white noise of variance sigma^2 spreads over rate / 2, of which
// 3000 Hz hold sigma^2 * 3000 / (rate / 2).
inline double noiseSigma(double snrDb, double amplitude, int sampleRate) {
    const double tonePower = amplitude * amplitude / 2;
    const double noiseIn3kHz = tonePower / std::pow(10.0, snrDb / 10);
    return std::sqrt(noiseIn3kHz * (sampleRate / 2.0) / 3000.0);
}

// White Gaussian noise by the Box-Muller transform, two samples per pair
// of uniform numbers.
inline void addNoise(std::vector<float>& samples, double sigma, std::uint32_t seed) {
    std::mt19937 generator(seed);
    for (std::size_t n = 0; n < samples.size(); n += 2) {
        const double radius = sigma * std::sqrt(-2 * std::log(1 - uniform01(generator)));
        const double angle = 2 * std::numbers::pi * uniform01(generator);
        samples[n] += static_cast<float>(radius * std::cos(angle));
        if (n + 1 < samples.size()) {
            samples[n + 1] += static_cast<float>(radius * std::sin(angle));
        }
    }
}

}  // namespace keytalk::testing
