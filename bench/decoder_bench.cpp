// How well and how fast the decoder reads Morse code out of noise: the
// character error rate over a range of signal-to-noise ratios, at several
// speeds and with hand-sent timing, and decoding speed against real time.
// Every signal is made from known text with fixed seeds, so runs compare.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/morse_decoder.h"
#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"

namespace {

using keytalk::testing::Keying;

// Every letter, digit and mark of the table, in a plausible exchange.
constexpr std::u16string_view kText =
    u"CQ CQ DE G4KTW G4KTW K = GM OM, TNX FER CALL. UR RST 579 579 IN WARM SUNNY BATH. "
    u"NAME HERE IS JUDY, QTH NR OXFORD. RIG IS HOMEBREW 5 WATTS TO A ZEPP ANT AT 12 M. "
    u"WX IS FINE, TEMP 23 C. HW? QSL VIA BURO OR DIRECT TO JUDY@EXAMPLE.ORG (NOT QRZ). "
    u"PSE QRS IF NEEDED: I AM NEW TO 40 WPM KEYS. 'VY FB' = 73 ES GUD DX 1468 0923 K";

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t editDistance(std::u16string_view a, std::u16string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

struct Decoded {
    std::u16string text;
    double seconds = 0;  // spent decoding
};

Decoded decode(const std::vector<float>& samples, int sampleRate) {
    constexpr std::size_t kBuffer = 4096;
    const double start = nowSeconds();
    keytalk::MorseDecoder decoder(sampleRate);
    std::u16string morse;
    for (std::size_t at = 0; at < samples.size(); at += kBuffer) {
        decoder.feed(std::span(samples).subspan(at, std::min(kBuffer, samples.size() - at)));
        morse += decoder.takeText();
    }
    decoder.finish();
    morse += decoder.takeText();
    return {keytalk::MorseToText(morse), nowSeconds() - start};
}

struct Condition {
    const char* name;
    Keying keying;
    int trials;  // seeds per point
};

// Decoding time and sound time, summed over a curve.
struct Timing {
    double decoding = 0;
    double sound = 0;
};

void printCurve(const Condition& condition, const std::vector<double>& snrs, Timing& timing) {
    const std::u16string truth = keytalk::MorseToText(keytalk::TextToMorse(kText));
    std::vector<std::vector<float>> clean;
    for (int trial = 0; trial < condition.trials; ++trial) {
        Keying keying = condition.keying;
        keying.seed = condition.keying.seed + static_cast<std::uint32_t>(trial);
        clean.push_back(keytalk::testing::synthesize(keytalk::TextToMorse(kText), keying));
    }
    std::printf("\n%s (%d x %zu characters, %.0f s of sound each)\n", condition.name, condition.trials, truth.size(),
                static_cast<double>(clean[0].size()) / condition.keying.sampleRate);
    std::printf("  SNR dB   CER %%    errors\n");
    for (const double snr : snrs) {
        std::size_t errors = 0;
        for (int trial = 0; trial < condition.trials; ++trial) {
            std::vector<float> noisy = clean[static_cast<std::size_t>(trial)];
            const double sigma =
                keytalk::testing::noiseSigma(snr, condition.keying.amplitude, condition.keying.sampleRate);
            keytalk::testing::addNoise(noisy, sigma, 1000 + static_cast<std::uint32_t>(trial * 100 + snr * 2 + 50));
            const Decoded decoded = decode(noisy, condition.keying.sampleRate);
            errors += editDistance(decoded.text, truth);
            timing.decoding += decoded.seconds;
            timing.sound += static_cast<double>(noisy.size()) / condition.keying.sampleRate;
        }
        const double cer = 100.0 * static_cast<double>(errors) / static_cast<double>(truth.size() * condition.trials);
        std::printf("  %+6.0f  %6.2f  %6zu\n", snr, cer, errors);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("Morse decoder: character error rate against signal-to-noise ratio\n\n");
    std::printf("SNR = tone power while keyed (A^2/2) / noise power in a 3 kHz band.\n");
    std::printf("White noise of variance s^2 at rate fs holds s^2 * 3000 / (fs/2) in 3 kHz, so\n");
    for (const int rate : {8000, 48000}) {
        std::printf("  at %5d Hz, A = 0.5, 0 dB needs s = %.4f; -10 dB needs s = %.4f\n", rate,
                    keytalk::testing::noiseSigma(0, 0.5, rate), keytalk::testing::noiseSigma(-10, 0.5, rate));
    }
    std::printf("CER = edit distance (decoded text, true text) / true length; text in upper case with spaces.\n");

    std::vector<double> snrs;
    for (int snr = 10; snr >= -16; snr -= 2) {
        snrs.push_back(snr);
    }
    // The condition the goal is set for gets ten seeds, so that one error
    // moves its figure by 0.03 %.
    const int trials = quick ? 1 : 3;
    const int headlineTrials = quick ? 1 : 10;
    Keying at20;
    at20.wpm = 20;
    at20.toneHz = 700;
    at20.sampleRate = 8000;
    Keying at20high = at20;
    at20high.sampleRate = 48000;
    at20high.toneHz = 1000;
    Keying at12 = at20;
    at12.wpm = 12;
    at12.toneHz = 600;
    Keying at35 = at20;
    at35.wpm = 35;
    at35.toneHz = 800;
    Keying hand = at20;
    hand.jitter = 0.2;
    hand.toneHz = 550;
    Keying farnsworth = at20;
    farnsworth.effectiveWpm = 10;
    farnsworth.toneHz = 900;

    Timing timing;
    for (const Condition& condition : {
             Condition{"20 WPM, 700 Hz, 8 kHz", at20, headlineTrials},
             Condition{"20 WPM, 1000 Hz, 48 kHz", at20high, 1},
             Condition{"12 WPM, 600 Hz, 8 kHz", at12, 1},
             Condition{"35 WPM, 800 Hz, 8 kHz", at35, 1},
             Condition{"20 WPM, hand-sent (+-20%), 550 Hz, 8 kHz", hand, trials},
             Condition{"20 WPM at Farnsworth 10 WPM, 900 Hz, 8 kHz", farnsworth, 1},
         }) {
        printCurve(condition, snrs, timing);
    }
    std::printf("\nDecoding speed over all the above: %.0f x real time (%.1f s of sound in %.2f s)\n",
                timing.sound / timing.decoding, timing.sound, timing.decoding);

    // Speed alone, per input rate, at 20 WPM and -10 dB, best of three runs.
    std::printf("Decoding speed by sample rate, 20 WPM at -10 dB, buffers of 4096:\n");
    for (const int rate : {8000, 44100, 48000}) {
        Keying keying = at20;
        keying.sampleRate = rate;
        std::vector<float> samples = keytalk::testing::synthesize(keytalk::TextToMorse(kText), keying);
        keytalk::testing::addNoise(samples, keytalk::testing::noiseSigma(-10, keying.amplitude, rate), 7);
        double best = 1e30;
        for (int run = 0; run < 3; ++run) {
            best = std::min(best, decode(samples, rate).seconds);
        }
        const double sound = static_cast<double>(samples.size()) / rate;
        std::printf("  %5d Hz: %6.0f x real time (%.0f s of sound in %.3f s)\n", rate, sound / best, sound, best);
    }
    return 0;
}
