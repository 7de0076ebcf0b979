#include "channel_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "kit/synthetic_morse.h"
#include "morse/morse_codec.h"

namespace keytalk::bench {
namespace {

using testing::uniform01;

constexpr std::array<std::u16string_view, 4> kTexts{
    u"CQ CQ DE G4KTW G4KTW K = GM OM, TNX FER CALL. UR RST 579 579 IN WARM SUNNY BATH. "
    u"NAME HERE IS JUDY, QTH NR OXFORD. RIG IS HOMEBREW 5 WATTS TO A ZEPP ANT AT 12 M. "
    u"WX IS FINE, TEMP 23 C. HW? QSL VIA BURO OR DIRECT TO JUDY@EXAMPLE.ORG (NOT QRZ). "
    u"PSE QRS IF NEEDED: I AM NEW TO 40 WPM KEYS. 'VY FB' = 73 ES GUD DX 1468 0923 K",
    u"DL2ABC DE W1XYZ = R R TNX FER RPT. UR SIGS 599 HERE IN BOSTON, SOLID COPY. OP IS MIKE. "
    u"RIG HERE IS AN OLD KENWOOD AT 100 W INTO A DIPOLE UP 15 M. WX COLD ES CLOUDY, 4 C. "
    u"BEEN A HAM SINCE 1987 ES STILL LOVE CW. QRM IS RISING, SO I WILL QRT SOON: "
    u"CUL ON 7030 KHZ? PSE QSL VIA LOTW. 73 ES GL = DL2ABC DE W1XYZ SK",
    u"THE OLD LIGHTHOUSE STOOD ON THE CLIFF FOR MORE THAN 200 YEARS. EVERY NIGHT THE KEEPER "
    u"CLIMBED 117 STEPS TO LIGHT THE LAMP, AND EVERY MORNING HE WROTE THE WEATHER IN HIS BOOK: "
    u"WIND, RAIN, FOG. SHIPS PASSING AT NIGHT SAW THE BEAM SWEEP THE WATER, AND KNEW WHERE THE "
    u"ROCKS WERE. WHEN THE LAST KEEPER LEFT IN 1996, A MACHINE TOOK OVER HIS WORK.",
    u"CAN YOU HEAR THE DIFFERENCE BETWEEN A DOT AND A DASH? A GOOD OPERATOR HEARS WHOLE WORDS, "
    u"NOT LETTERS, MUCH AS A READER SEES WORDS ON A PAGE. AT 25 WORDS A MINUTE, THE WORD 'PARIS' "
    u"TAKES JUST UNDER HALF A SECOND. PRACTICE A LITTLE EACH DAY (TEN MINUTES IS PLENTY), "
    u"AND THE SOUNDS BECOME LANGUAGE: QUIET, QUICK AND CLEAR. 73 = GOOD LUCK.",
};

// The fading gain moves slowly (a few hertz at most), so it is worked out
// once a millisecond and drawn straight between.
constexpr double kEnvelopeStep = 0.001;

struct Mark {
    double start = 0;  // nominal, between the half-amplitude points
    double end = 0;
};

// Marks and group ends of one station, from `offset` seconds on.
struct Keyed {
    std::vector<Mark> marks;
    std::vector<double> groupEnds;
    double end = 0;  // of the last mark
};

// Appends the marks of `morse` sent with `keying`, the first one at `start`.
void appendMarks(std::u16string_view morse, const testing::Keying& keying, double start, Keyed& keyed) {
    const std::vector<testing::KeyedSpan> spans = testing::keyedSpans(morse, keying);
    double at = start;
    const std::size_t firstMark = keyed.marks.size();
    for (const testing::KeyedSpan& span : spans) {
        if (span.keyed) {
            keyed.marks.push_back({at, at + span.seconds});
        }
        at += span.seconds;
    }
    // The marks follow the dots and dashes of the text one for one; a mark
    // followed by a space or the end closes its group.
    std::size_t mark = firstMark;
    for (std::size_t i = 0; i < morse.size(); ++i) {
        if (morse[i] == u' ') {
            continue;
        }
        if (i + 1 == morse.size() || morse[i + 1] == u' ') {
            keyed.groupEnds.push_back(keyed.marks[mark].end);
        }
        ++mark;
    }
    if (!keyed.marks.empty()) {
        keyed.end = keyed.marks.back().end;
    }
}

// The text in `parts` pieces of about equal length, cut after a space.
std::vector<std::u16string_view> splitAtWords(std::u16string_view text, std::size_t parts) {
    std::vector<std::u16string_view> pieces;
    std::size_t from = 0;
    for (std::size_t part = 1; part < parts; ++part) {
        std::size_t cut = text.find(u' ', std::max(from, text.size() * part / parts));
        if (cut == std::u16string_view::npos) {
            break;
        }
        pieces.push_back(text.substr(from, cut + 1 - from));
        from = cut + 1;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

// How far a tone has risen `t` seconds after its nominal start (before it
// if negative): a raised cosine over `edge`, centred there; a step if 0.
double rise(double t, double edge) {
    if (edge <= 0) {
        return t >= 0 ? 1.0 : 0.0;
    }
    if (t <= -edge / 2) {
        return 0.0;
    }
    if (t >= edge / 2) {
        return 1.0;
    }
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (t / edge + 0.5));
}

// The wanted station's complex gain over the sound, once every
// kEnvelopeStep, before it is scaled to unit mean power.
std::vector<std::complex<double>> fadingGain(const Channel& channel, double seconds, std::mt19937& random) {
    const auto steps = static_cast<std::size_t>(std::ceil(seconds / kEnvelopeStep)) + 2;
    std::vector<std::complex<double>> gain(steps, 1.0);
    if (channel.rayleighDopplerHz > 0) {
        // Sum of sinusoids: paths arriving from evenly spread angles, each
        // with its own Doppler shift and phase.
        constexpr int kPaths = 16;
        std::array<double, kPaths> shift{};
        std::array<double, kPaths> phase{};
        const double turn = uniform01(random);
        for (int path = 0; path < kPaths; ++path) {
            const double angle = 2 * std::numbers::pi * (path + turn) / kPaths;
            shift[static_cast<std::size_t>(path)] = 2 * std::numbers::pi * channel.rayleighDopplerHz * std::cos(angle);
            phase[static_cast<std::size_t>(path)] = 2 * std::numbers::pi * uniform01(random);
        }
        for (std::size_t k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) * kEnvelopeStep;
            std::complex<double> sum = 0;
            for (std::size_t path = 0; path < kPaths; ++path) {
                sum += std::polar(1.0, shift[path] * t + phase[path]);
            }
            gain[k] = sum;
        }
    } else if (channel.fadeHz > 0 && channel.fadeDepthDb > 0) {
        const double phase = 2 * std::numbers::pi * uniform01(random);
        for (std::size_t k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) * kEnvelopeStep;
            const double db =
                -channel.fadeDepthDb * (1 - std::cos(2 * std::numbers::pi * channel.fadeHz * t + phase)) / 2;
            gain[k] = std::pow(10.0, db / 20);
        }
    } else if (channel.levelStepDb != 0) {
        // The quieter half keeps gain 1, the louder one is raised.
        const double louder = std::pow(10.0, std::abs(channel.levelStepDb) / 20);
        for (std::size_t k = 0; k < steps; ++k) {
            const bool firstHalf = static_cast<double>(k) * kEnvelopeStep < seconds / 2;
            gain[k] = (firstHalf == (channel.levelStepDb < 0)) ? louder : 1.0;
        }
        return gain;
    }
    double power = 0;
    for (const std::complex<double>& g : gain) {
        power += std::norm(g);
    }
    const double scale = 1 / std::sqrt(power / static_cast<double>(steps));
    for (std::complex<double>& g : gain) {
        g *= scale;
    }
    return gain;
}

std::complex<double> gainAt(const std::vector<std::complex<double>>& gain, double t) {
    const double at = std::clamp(t / kEnvelopeStep, 0.0, static_cast<double>(gain.size() - 2));
    const auto k = static_cast<std::size_t>(at);
    const double part = at - static_cast<double>(k);
    return gain[k] * (1 - part) + gain[k + 1] * part;
}

struct Oscillator {
    double toneHz = 700;
    double glide = 0;  // Hz per second
    double chirpHz = 0;
    double chirpSeconds = 0.003;
    double edge = 0.005;
    bool phaseRestarts = false;
};

// Adds the marks, each shaped by its edges and by `gain` (amplitude
// included), to `samples`.
void render(const std::vector<Mark>& marks, const Oscillator& tone, const std::vector<std::complex<double>>& gain,
            double amplitude, int sampleRate, std::mt19937& random, std::vector<float>& samples) {
    const double rate = sampleRate;
    const auto carrier = [&](double t) { return 2 * std::numbers::pi * (tone.toneHz * t + tone.glide * t * t / 2); };
    const double halfEdge = tone.edge / 2;
    for (const Mark& mark : marks) {
        const double riseStart = mark.start - halfEdge;
        const double restart = tone.phaseRestarts ? 2 * std::numbers::pi * uniform01(random) - carrier(riseStart) : 0;
        const auto first = static_cast<std::int64_t>(std::floor(riseStart * rate));
        const auto last = static_cast<std::int64_t>(std::ceil((mark.end + halfEdge) * rate));
        for (std::int64_t n = std::max<std::int64_t>(first, 0);
             n <= last && n < static_cast<std::int64_t>(samples.size()); ++n) {
            const double t = static_cast<double>(n) / rate;
            const double shape = rise(t - mark.start, tone.edge) * rise(mark.end - t, tone.edge);
            if (shape == 0) {
                continue;
            }
            double phase = carrier(t) + restart;
            if (tone.chirpHz != 0) {
                // The tone starts chirpHz low and settles exponentially: the
                // phase lags by the integral of that offset.
                const double since = std::max(0.0, t - riseStart);
                phase -= 2 * std::numbers::pi * tone.chirpHz * tone.chirpSeconds *
                         (1 - std::exp(-since / tone.chirpSeconds));
            }
            const std::complex<double> g = gainAt(gain, t) * amplitude * shape;
            // The imaginary part of g e^{i phase}: a real tone carrying the
            // complex gain's phase as well as its size.
            samples[static_cast<std::size_t>(n)] +=
                static_cast<float>(g.real() * std::sin(phase) + g.imag() * std::cos(phase));
        }
    }
}

void addHum(std::vector<float>& samples, int sampleRate, double amplitude, std::mt19937& random) {
    // Mains at 50 Hz and the harmonics a rectifier adds, falling off with
    // their order; the fundamental at half the tone's amplitude.
    constexpr int kHarmonics = 8;
    for (int k = 1; k <= kHarmonics; ++k) {
        const double level = amplitude * 0.5 / k;
        const double phase = 2 * std::numbers::pi * uniform01(random);
        const double step = 2 * std::numbers::pi * 50.0 * k / sampleRate;
        for (std::size_t n = 0; n < samples.size(); ++n) {
            samples[n] += static_cast<float>(level * std::sin(step * static_cast<double>(n) + phase));
        }
    }
}

void addCrashes(std::vector<float>& samples, int sampleRate, double perSecond, double amplitude, std::mt19937& random) {
    // Arrivals at random (exponential intervals); each a burst of noise 20 to
    // 26 dB above the tone's amplitude, dying away in a few milliseconds.
    constexpr double kDecaySeconds = 0.002;
    const double rate = sampleRate;
    double at = -std::log(1 - uniform01(random)) / perSecond;
    while (at * rate < static_cast<double>(samples.size())) {
        const double peak = amplitude * (10 + 10 * uniform01(random));
        const auto first = static_cast<std::size_t>(at * rate);
        const auto length = static_cast<std::size_t>(6 * kDecaySeconds * rate);
        for (std::size_t i = 0; i < length && first + i < samples.size(); ++i) {
            const double decay = std::exp(-static_cast<double>(i) / (kDecaySeconds * rate));
            samples[first + i] += static_cast<float>(peak * decay * (2 * uniform01(random) - 1));
        }
        at += -std::log(1 - uniform01(random)) / perSecond;
    }
}

}  // namespace

std::size_t benchTextCount() noexcept { return kTexts.size(); }

std::u16string_view benchText(std::size_t index) noexcept { return kTexts[index % kTexts.size()]; }

ChannelSound makeChannelSound(const Channel& channel, std::u16string_view text, int sampleRate,
                              std::optional<double> snrDb, std::uint32_t seed) {
    std::mt19937 random(seed * 2654435761U + 12345U);
    ChannelSound sound;
    sound.sampleRate = sampleRate;
    sound.toneHz = channel.toneHz;

    Keyed wanted;
    double seconds = channel.pureNoiseSeconds;
    if (!channel.noStation) {
        sound.morse = TextToMorse(text);
        const std::vector<std::u16string_view> parts = splitAtWords(text, channel.speeds.size());
        double start = channel.leadingSeconds;
        for (std::size_t part = 0; part < parts.size(); ++part) {
            testing::Keying keying;
            keying.wpm = channel.speeds[part];
            keying.effectiveWpm = channel.effectiveWpm;
            keying.jitter = channel.jitter;
            keying.seed = seed * 101 + static_cast<std::uint32_t>(part);
            if (part > 0) {
                start = wanted.end + 7 * 1.2 / keying.wpm;  // a word gap at the new speed
            }
            appendMarks(TextToMorse(parts[part]), keying, start, wanted);
        }
        sound.groupEnds = wanted.groupEnds;
        seconds = wanted.end + channel.edgeSeconds / 2 + channel.trailingSeconds;
    }
    sound.samples.assign(static_cast<std::size_t>(std::ceil(seconds * sampleRate)), 0.0F);

    const std::vector<std::complex<double>> gain = fadingGain(channel, seconds, random);
    double peakGain = 1;
    for (const std::complex<double>& g : gain) {
        peakGain = std::max(peakGain, std::abs(g));
    }
    double amplitude = 0.5 / peakGain;
    if (channel.second && channel.second->relativeDb > 0) {
        amplitude /= std::pow(10.0, channel.second->relativeDb / 20);
    }
    sound.referenceAmplitude = amplitude;

    Oscillator tone;
    tone.toneHz = channel.toneHz;
    tone.glide = channel.driftHz / seconds;
    tone.chirpHz = channel.chirpHz;
    tone.chirpSeconds = channel.chirpSeconds;
    tone.edge = channel.edgeSeconds;
    tone.phaseRestarts = channel.phaseRestarts;
    render(wanted.marks, tone, gain, amplitude, sampleRate, random, sound.samples);

    if (channel.second && !channel.noStation) {
        const SecondStation& other = *channel.second;
        // Another text, twice over so that it lasts the whole sound.
        std::size_t index = (seed + 1) % kTexts.size();
        if (kTexts[index] == text) {
            index = (index + 1) % kTexts.size();
        }
        const std::u16string otherText = std::u16string(kTexts[index]) + u" " + std::u16string(kTexts[index]);
        testing::Keying keying;
        keying.wpm = other.wpm;
        keying.seed = seed * 101 + 77;
        Keyed interfering;
        appendMarks(TextToMorse(otherText), keying, other.startSeconds, interfering);
        Oscillator otherTone;
        otherTone.toneHz = channel.toneHz + other.offsetHz;
        render(interfering.marks, otherTone, std::vector<std::complex<double>>(2, 1.0),
               amplitude * std::pow(10.0, other.relativeDb / 20), sampleRate, random, sound.samples);
    }
    if (channel.hum) {
        addHum(sound.samples, sampleRate, amplitude, random);
    }
    if (channel.crashesPerSecond > 0) {
        addCrashes(sound.samples, sampleRate, channel.crashesPerSecond, amplitude, random);
    }
    if (snrDb) {
        testing::addNoise(sound.samples, testing::noiseSigma(*snrDb, amplitude, sampleRate), seed * 7919U + 3U);
    }
    return sound;
}

}  // namespace keytalk::bench
