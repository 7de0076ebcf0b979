/*
 * Runs a Morse decoder on live sound and reports its results as signals. Samples come in through
 * the callback given to the input, and the decoded text goes out at once. The presence of a
 * decoder marks a run, and stopping, restarting and input failure all end it through endRun().
 */
#include "ui/morse_listener.h"

#include <cmath>
#include <string>
#include <utility>

namespace keytalk {

namespace {

std::optional<int> rounded(std::optional<double> value) {
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int>(std::lround(*value));
}

}  // namespace

MorseListener::MorseListener(std::unique_ptr<SoundInput> input, QObject* parent)
    : QObject(parent), input_(std::move(input)) {
    connect(input_.get(), &SoundInput::failed, this, &MorseListener::inputFailed);
}

// Stops the callback, which holds this object, before the members go; held-back text is not handed
// over here.
MorseListener::~MorseListener() { input_->stop(); }

void MorseListener::start(std::optional<double> listenAtHz) {
    stop();
    // The decoder needs the rate that start() returns. If start() throws, no decoder exists and
    // isListening() stays false.
    const int sampleRate = input_->start([this](std::span<const float> samples) { decode(samples); });
    decoder_.emplace(sampleRate, listenAtHz);
}

void MorseListener::stop() {
    input_->stop();
    endRun();
}

// Little at a time, as it comes: the decoder is far faster than real time.
void MorseListener::decode(std::span<const float> samples) {
    if (!decoder_) {
        return;
    }
    decoder_->feed(samples);
    hand(decoder_->takeText());
    const std::optional<int> wpm = rounded(decoder_->wpm());
    const std::optional<int> toneHz = rounded(decoder_->toneHz());
    // Rounded values are compared, so a drift from 19.8 to 20.3 signals nothing.
    if (wpm != wpm_ || toneHz != toneHz_) {
        wpm_ = wpm;
        toneHz_ = toneHz;
        emit followingChanged();
    }
}

void MorseListener::hand(const std::u16string& morse) {
    if (!morse.empty()) {
        emit heard(QString::fromStdU16String(morse));
    }
}

void MorseListener::endRun() {
    if (!decoder_) {
        return;
    }
    // Emptied before any signal goes out, so slots already find isListening() false and a nested
    // stop() has no run to end.
    std::optional<MorseDecoder> decoder = std::exchange(decoder_, std::nullopt);
    decoder->finish();
    wpm_.reset();
    toneHz_.reset();
    hand(decoder->takeText());
    emit followingChanged();
}

void MorseListener::inputFailed(const QString& message) {
    endRun();
    emit failed(message);
}

}  // namespace keytalk
