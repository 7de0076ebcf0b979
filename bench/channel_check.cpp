// Checks, before any figure is printed, that the channel model makes what
// it says: the noise at the SNR asked for, the level step, the fading's
// mean power and depth, the second station's level and the static crashes'
// rate. A figure under a wrong channel would mislead.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "channel_model.h"
#include "kit/synthetic_morse.h"

namespace {

using keytalk::bench::Channel;
using keytalk::bench::ChannelSound;
using keytalk::bench::makeChannelSound;

double db(double ratio) { return 10 * std::log10(ratio); }

double peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float most = 0;
    for (std::size_t n = from; n < to; ++n) {
        most = std::max(most, std::abs(samples[n]));
    }
    return most;
}

double energy(const std::vector<float>& samples) {
    double sum = 0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return sum;
}

// `with` less `without`: what one part of the channel added.
std::vector<float> difference(const ChannelSound& with, const ChannelSound& without) {
    std::vector<float> added(with.samples.size());
    for (std::size_t n = 0; n < added.size(); ++n) {
        added[n] = with.samples[n] - without.samples[n];
    }
    return added;
}

struct Checker {
    bool ok = true;

    void expect(const char* what, double measured, double low, double high) {
        const bool inside = measured >= low && measured <= high;
        std::printf("  %-58s %8.2f  (%.2f .. %.2f)%s\n", what, measured, low, high, inside ? "" : "  WRONG");
        ok = ok && inside;
    }
};

}  // namespace

bool checkChannel() {
    std::printf("\nChannel self-check (measured, allowed range):\n");
    Checker check;
    const std::u16string_view text = keytalk::bench::benchText(0);
    for (const int rate : {8000, 48000}) {
        // The noise: SNR from the tone's peak and the noise's variance.
        const ChannelSound clean = makeChannelSound(Channel{}, text, rate, std::nullopt, 3);
        const ChannelSound noisy = makeChannelSound(Channel{}, text, rate, -6.0, 3);
        const std::vector<float> noise = difference(noisy, clean);
        const double variance = energy(noise) / static_cast<double>(noise.size());
        const double tonePeak = peak(clean.samples, 0, clean.samples.size());
        const double snr = db((tonePeak * tonePeak / 2) / (variance * 3000 / (rate / 2.0)));
        check.expect(rate == 8000 ? "SNR asked -6 dB, 8 kHz (dB)" : "SNR asked -6 dB, 48 kHz (dB)", snr, -6.1, -5.9);
    }
    const int rate = 8000;
    {
        Channel step;
        step.levelStepDb = -30;
        const ChannelSound sound = makeChannelSound(step, text, rate, std::nullopt, 3);
        const std::size_t half = sound.samples.size() / 2;
        const double first = peak(sound.samples, 0, half);
        const double second = peak(sound.samples, half, sound.samples.size());
        check.expect("level step -30 dB: second half against first (dB)", 2 * db(second / first), -30.1, -29.9);
        check.expect("level step: quieter half's peak / the SNR's amplitude", second / sound.referenceAmplitude, 0.99,
                     1.01);
    }
    const ChannelSound flat = makeChannelSound(Channel{}, text, rate, std::nullopt, 4);
    {
        Channel fading;
        fading.rayleighDopplerHz = 0.5;
        const ChannelSound sound = makeChannelSound(fading, text, rate, std::nullopt, 4);
        // The same marks at unit mean power carry, over a long sound, about
        // the energy of the unfaded ones at the same amplitude.
        const double ratio = (energy(sound.samples) / (sound.referenceAmplitude * sound.referenceAmplitude)) /
                             (energy(flat.samples) / (flat.referenceAmplitude * flat.referenceAmplitude));
        check.expect("Rayleigh 0.5 Hz: mean power against unfaded (dB)", db(ratio), -1.5, 1.5);
    }
    {
        Channel fading;
        fading.fadeHz = 0.1;
        fading.fadeDepthDb = 20;
        const ChannelSound sound = makeChannelSound(fading, text, rate, std::nullopt, 4);
        const double ratio = (energy(sound.samples) / (sound.referenceAmplitude * sound.referenceAmplitude)) /
                             (energy(flat.samples) / (flat.referenceAmplitude * flat.referenceAmplitude));
        check.expect("fading 0.1 Hz 20 dB: mean power against unfaded (dB)", db(ratio), -1, 1);
        // Depth: the loudest and the quietest second that holds a tone.
        std::vector<double> peaks;
        for (std::size_t from = 0; from + rate <= sound.samples.size(); from += rate) {
            const double loud = peak(sound.samples, from, from + rate);
            if (loud > 0) {
                peaks.push_back(loud);
            }
        }
        const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
        check.expect("fading 0.1 Hz 20 dB: loudest second against quietest (dB)", 2 * db(*high / *low), 18, 20.5);
    }
    {
        Channel two;
        two.second = keytalk::bench::SecondStation{300, -6, 24, -20};
        const ChannelSound both = makeChannelSound(two, text, rate, std::nullopt, 5);
        Channel one;
        one.second = keytalk::bench::SecondStation{300, -200, 24, -20};  // there, but far too weak to count
        const ChannelSound alone = makeChannelSound(one, text, rate, std::nullopt, 5);
        const std::vector<float> other = difference(both, alone);
        check.expect("2nd station -6 dB: its peak against the wanted one's (dB)",
                     2 * db(peak(other, 0, other.size()) / peak(alone.samples, 0, alone.samples.size())), -6.1, -5.9);
        check.expect("2nd station already on: sounding in the first 100 ms (peak / A)",
                     peak(other, 0, rate / 10) / both.referenceAmplitude, 0.49, 0.51);
    }
    {
        Channel crashes;
        crashes.crashesPerSecond = 5;
        const ChannelSound with = makeChannelSound(crashes, text, rate, std::nullopt, 6);
        const ChannelSound without = makeChannelSound(Channel{}, text, rate, std::nullopt, 6);
        const std::vector<float> added = difference(with, without);
        // A crash starts where the added sound passes the tone's amplitude
        // after 8 ms below it (crashes closer than that count as one).
        std::size_t count = 0;
        std::size_t quiet = rate;
        for (const float s : added) {
            if (std::abs(s) > with.referenceAmplitude) {
                count += quiet >= static_cast<std::size_t>(rate / 125) ? 1 : 0;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        const double seconds = static_cast<double>(added.size()) / rate;
        check.expect("static crashes: per second", static_cast<double>(count) / seconds, 4.2, 5.8);
        check.expect("static crashes: loudest against the tone (dB)",
                     2 * db(peak(added, 0, added.size()) / with.referenceAmplitude), 20, 26.1);
    }
    std::printf("%s\n", check.ok ? "  all as intended" : "  THE CHANNEL IS WRONG: no figures printed");
    return check.ok;
}
