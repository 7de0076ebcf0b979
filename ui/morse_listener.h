// Reads Morse code from a sound input while it is heard, and says what
// speed and tone it is following.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <span>

#include "decoder/morse_decoder.h"
#include "ui/sound_input.h"

namespace keytalk {

class MorseListener final : public QObject {
    Q_OBJECT

public:
    explicit MorseListener(std::unique_ptr<SoundInput> input, QObject* parent = nullptr);
    ~MorseListener() override;

    // Starts listening afresh, at `listenAtHz` or, without it, at the tone
    // the decoder finds. Throws SoundError when there is no input.
    void start(std::optional<double> listenAtHz = std::nullopt);
    // Stops listening; heard() hands over what was still held back first.
    void stop();
    [[nodiscard]] bool isListening() const { return decoder_.has_value(); }

    // What is being followed, rounded, once the decoder has found it.
    [[nodiscard]] std::optional<int> wpm() const { return wpm_; }
    [[nodiscard]] std::optional<int> toneHz() const { return toneHz_; }

signals:
    // Morse text decoded since the last signal, in the form TextToMorse
    // writes.
    void heard(const QString& morse);
    // The speed or the tone being followed has changed.
    void followingChanged();
    // The input stopped by itself; heard() has handed over the rest first.
    void failed(const QString& message);

private:
    void decode(std::span<const float> samples);
    void hand(const std::u16string& morse);
    void endRun();
    void inputFailed(const QString& message);

    std::unique_ptr<SoundInput> input_;
    // While listening; a new run starts a new decoder.
    std::optional<MorseDecoder> decoder_;
    std::optional<int> wpm_;
    std::optional<int> toneHz_;
};

}  // namespace keytalk
