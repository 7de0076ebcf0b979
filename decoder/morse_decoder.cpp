// The public face of the decoder; the stages and how they join are in
// pipeline.h.
#include "decoder/morse_decoder.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "decoder/pipeline.h"

namespace keytalk {

struct MorseDecoder::State {
    State(int rate, std::optional<double> listenAt) : pipeline(rate, listenAt) {}

    decoding::Pipeline pipeline;
    std::u16string text;  // written and not yet taken, kept when the pipeline starts afresh
};

MorseDecoder::MorseDecoder(int sampleRate, std::optional<double> listenAtHz) {
    if (sampleRate < kMinDecoderSampleRate || sampleRate > kMaxDecoderSampleRate) {
        throw std::invalid_argument("MorseDecoder: sample rate " + std::to_string(sampleRate) + " Hz is out of range");
    }
    // Written so that a NaN fails too.
    if (listenAtHz && !(*listenAtHz >= kMinListenAtHz && *listenAtHz <= kMaxListenAtHz)) {
        throw std::invalid_argument("MorseDecoder: cannot listen at " + std::to_string(*listenAtHz) + " Hz");
    }
    state_ = std::make_unique<State>(sampleRate, listenAtHz);
}

MorseDecoder::~MorseDecoder() = default;
MorseDecoder::MorseDecoder(MorseDecoder&&) noexcept = default;
MorseDecoder& MorseDecoder::operator=(MorseDecoder&&) noexcept = default;

void MorseDecoder::feed(std::span<const float> samples) {
    state_->pipeline.feed(samples);
    state_->text += state_->pipeline.takeText();
}

void MorseDecoder::finish() {
    state_->pipeline.finish();
    state_->text += state_->pipeline.takeText();
    state_->pipeline = decoding::Pipeline(state_->pipeline.sampleRate(), state_->pipeline.listenAt());
}

std::u16string MorseDecoder::takeText() { return std::exchange(state_->text, {}); }

std::optional<double> MorseDecoder::wpm() const { return state_->pipeline.wpm(); }

std::optional<double> MorseDecoder::toneHz() const { return state_->pipeline.toneHz(); }

}  // namespace keytalk
