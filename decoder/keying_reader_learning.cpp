// What the reader learns from what it decides: the tone's amplitude, the
// noise's power, and whether the phase runs on from mark to mark; and how
// much the tone's evidence weighs by them.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "decoder/keying_reader.h"

namespace keytalk::decoding {

namespace {

// Learning the levels from decided segments: they start from those given,
// and each mark or gap moves them by a share. Gaps are measured inside
// their edges, which the tone's rise and fall and the filters before blur.
// Whether the tone is heard coherently is settled only after a few marks.
constexpr int kMarksToJudgeCoherence = 8;
constexpr double kAmplitudeMemory = 30;  // marks
constexpr double kNoiseMemory = 60;      // gaps
constexpr double kCoherenceMemory = 20;  // marks
constexpr double kGapEdge = 0.15;        // dots trimmed off each end
constexpr double kLogNoiseStep = 3;      // a factor of 20 either way, a gap's most
constexpr double kShortestLearnt = 0.5;  // dots; shorter marks are mostly noise
// Coherent marks measure near 1 (0.9 even at -16 dB); marks that each
// start their own phase measure about 0.
constexpr double kBecomesCoherent = 0.85;
constexpr double kCoherenceReach = 4;  // dots either side of a mark, at least
constexpr double kStopsCoherent = 0.75;
// The loudest dot near a mark bounds the amplitude once kClearOfNoise times
// what noise alone makes of a dot, above the loudest of that in a few
// seconds.
constexpr double kClearOfNoise = 10;
// The loudest of the dots next to a mark, a handful of dot-long sums, is
// believed only well clear of noise: a faint tone's dot can measure low
// there, and a tone heard as faint makes marks of noise.
constexpr double kNearClearOfNoise = 30;
// Nor is it believed far under the dots a little further off: in a gap
// with no noise, what leaks in from a station nearby, or rings on in the
// filters, would be heard as the tone's own level and read as marks.
constexpr double kNearBelowWide = 0.3;  // about 5 dB
// Unless the station is alone in the band and the loudest dot near is the
// tone's own, steady through the dot: then it is the tone faded, followed
// however far down. What leaks in from a station at another tone beats
// within a dot, and what a crash leaves is shorter than one.
constexpr double kSteadyTone = 0.5;

}  // namespace

void KeyingReader::setLevels(double amplitude, double noisePower) {
    amplitude_ = kSamplesPerStep * amplitude;
    noisePower_ = kSamplesPerStep * noisePower;
    updateEvidenceScale();
}

void KeyingReader::startFrom(const Hearing& hearing) {
    amplitude_ = hearing.amplitude;
    noisePower_ = hearing.noisePower;
    learnt_ = hearing.learnt;
    updateEvidenceScale();
}

void KeyingReader::SlidingPeak::push(std::int64_t at, double power, double steadiness, std::int64_t from) {
    while (!peaks_.empty() && peaks_.back().power <= power) {
        peaks_.pop_back();
    }
    peaks_.push_back({at, power, steadiness});
    while (peaks_.front().at < from) {
        peaks_.pop_front();
    }
}

// The loudest dot near the step taken bounds the tone's amplitude from
// above, and says at once when the tone has faded or stepped down, long
// before the marks decided could: a tone heard as weaker than it is
// expected to be would make no marks at all, and so never teach the
// reader its new level. As a listener hears a fading signal, a mark is
// judged against the marks beside it, not against the loudest of the last
// word: those next to it, where they are clear of noise, since a tone
// fading fast moves much within a few dots; else the loudest of a few dots
// either side, since the loudest of only the next is too often noise's.
// Those next to it are believed only so far under the few dots either
// side, unless they are plainly the tone's own, faded (see kSteadyTone).
void KeyingReader::followPeak(double steps) {
    peakSteps_ = steps;
    const double noise = learnt_.gaps > 0 ? learnt_.noise : noisePower_;
    const double near = nearPeak_.loudest();
    const double wide = widePeak_.loudest();
    const bool faded = alone_ && nearPeak_.steadiness() > kSteadyTone;
    if (near > kNearClearOfNoise * noise / steps) {
        peak_ = faded ? near : std::max(near, kNearBelowWide * wide);
    } else {
        peak_ = wide;
    }
    updateEvidenceScale();
}

void KeyingReader::updateEvidenceScale() {
    const double expected = learnt_.marks > 0 ? learnt_.amplitude : amplitude_;
    const double noise = learnt_.gaps > 0 ? learnt_.noise : noisePower_;
    // Noise is floored 30 dB under the tone expected: no sound matches the
    // model better than that, and a pure tone must still weigh evidence by
    // a finite amount.
    const double floored = std::max({noise, expected * expected * 1e-3, 1e-30});
    const double noiseAlone = floored / peakSteps_;  // a dot-long sum's power from noise
    const double amplitude =
        peak_ > kClearOfNoise * noiseAlone ? std::min(expected, std::sqrt(peak_ - noiseAlone)) : expected;
    scale_ = 2 * amplitude / floored;
    energy_ = amplitude * amplitude / floored;
}

void KeyingReader::learn(const Span& span) {
    const std::int64_t oldest = oldestKept();
    const auto length = static_cast<double>(span.end - span.start);
    if (span.start < oldest || length < kShortestLearnt * timing_.dot) {
        return;
    }
    if (span.keyed) {
        const std::complex<double> sum = at(span.end).sum - at(span.start).sum;
        const std::complex<double> turned = at(span.end).turned - at(span.start).turned;
        // How well the mark's phase matches that of the sound around it,
        // itself left out: else a mark would always match itself a little.
        // At slow speeds the window the phase is heard over holds little
        // besides the mark, so this looks a few dots either way.
        const std::int64_t middle = (span.start + span.end) / 2;
        const auto half = std::max(static_cast<std::int64_t>(phaseWindow_.size() / 2),
                                   static_cast<std::int64_t>(std::lround(kCoherenceReach * timing_.dot)));
        const std::complex<double> around =
            at(std::min(middle + half, now_)).sum - at(std::max(middle - half, oldest)).sum - sum;
        const double sizes = std::sqrt(std::norm(sum) * std::norm(around));
        const double inStep = sizes > 0 ? (sum * std::conj(around)).real() / sizes : 0;
        // Without the phase, noise adds its power to the sum's: taken off.
        const double noise = learnt_.gaps > 0 ? learnt_.noise : noisePower_;
        const double mean = std::norm(sum) / (length * length);
        const double amplitude =
            learnt_.coherent ? turned.real() / length : std::sqrt(std::max(mean - noise / length, mean / 4));
        if (learnt_.marks == 0) {
            learnt_.amplitude = amplitude_;
        }
        learnt_.amplitude += (amplitude - learnt_.amplitude) / kAmplitudeMemory;
        learnt_.coherence += (learnt_.marks == 0 ? 1 : 1 / kCoherenceMemory) * (inStep - learnt_.coherence);
        ++learnt_.marks;
        if (learnt_.marks >= kMarksToJudgeCoherence) {
            learnt_.coherent =
                learnt_.coherent ? learnt_.coherence > kStopsCoherent : learnt_.coherence > kBecomesCoherent;
        }
    } else {
        const auto edge = static_cast<std::int64_t>(std::ceil(kGapEdge * timing_.dot));
        const std::int64_t start = span.start + edge;
        const std::int64_t end = span.end - edge;
        if (end - start < 2) {
            return;
        }
        // Each gap's power is the noise's times an exponential variable
        // (two degrees of freedom), whose logarithm averages -γ. Followed
        // as a logarithm, and each gap's kept within a factor of the
        // noise known, a gap that held a mark missed, or a silent one,
        // moves the noise little: marks are weighed by it, and a change
        // between two marks would weigh them unlike.
        if (learnt_.gaps == 0) {
            learnt_.logNoise = std::log(std::max(noisePower_, 1e-30)) - std::numbers::egamma;
        }
        const double power = std::norm(at(end).sum - at(start).sum) / static_cast<double>(end - start);
        const double logPower = std::clamp(std::log(std::max(power, 1e-30)), learnt_.logNoise - kLogNoiseStep,
                                           learnt_.logNoise + kLogNoiseStep);
        learnt_.logNoise += (logPower - learnt_.logNoise) / kNoiseMemory;
        learnt_.noise = std::exp(learnt_.logNoise + std::numbers::egamma);
        ++learnt_.gaps;
    }
    updateEvidenceScale();
}

}  // namespace keytalk::decoding
