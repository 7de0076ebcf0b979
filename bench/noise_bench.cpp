// What the decoder writes when it hears nothing but noise: it should write
// nothing at all, however long the noise goes on. White noise, a minute,
// an hour and ten hours of it (an hour with --quick), at 4 and 8 kHz, made
// a block at a time with fixed seeds so that runs compare.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "decoder/morse_decoder.h"
#include "kit/synthetic_morse.h"

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Heard {
    std::size_t characters = 0;  // of Morse text
    double firstAt = -1;         // seconds into the noise, or -1
    double seconds = 0;          // spent decoding
};

Heard listen(double hours, int sampleRate, std::uint32_t seed) {
    constexpr std::size_t kBlock = 1 << 16;
    const auto total = static_cast<std::uint64_t>(hours * 3600 * sampleRate);
    // Noise as loud as a tone of amplitude 0.5 at 0 dB in 3 kHz.
    const double sigma = keytalk::testing::noiseSigma(0, 0.5, sampleRate);
    keytalk::MorseDecoder decoder(sampleRate);
    std::vector<float> block(kBlock);
    Heard heard;
    const double start = nowSeconds();
    std::uint64_t fed = 0;
    for (std::uint32_t n = 0; fed < total; ++n) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, total - fed));
        std::fill(block.begin(), block.end(), 0.0F);
        keytalk::testing::addNoise(block, sigma, seed * 1000003U + n);
        decoder.feed(std::span(block).first(size));
        fed += size;
        const std::u16string text = decoder.takeText();
        if (!text.empty() && heard.firstAt < 0) {
            heard.firstAt = static_cast<double>(fed) / sampleRate;
        }
        heard.characters += text.size();
    }
    decoder.finish();
    heard.characters += decoder.takeText().size();
    heard.seconds = nowSeconds() - start;
    return heard;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("Morse decoder: text written from white noise alone (0 dB as the decoder bench counts it)\n");
    std::printf("   rate  length   Morse chars  first at (s)  decoding time (s)\n");
    const std::vector<double> lengths = quick ? std::vector<double>{1.0 / 60, 1} : std::vector<double>{1.0 / 60, 1, 10};
    for (const int rate : {4000, 8000}) {
        for (const double hours : lengths) {
            if (rate == 8000 && hours > 1) {
                continue;  // ten hours at 4 kHz say as much, in half the time
            }
            const Heard heard = listen(hours, rate, 7);
            std::printf("  %5d  %5.2f h  %11zu  %12.0f  %17.1f\n", rate, hours, heard.characters, heard.firstAt,
                        heard.seconds);
        }
    }
    return 0;
}
