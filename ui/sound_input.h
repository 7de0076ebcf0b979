// What listening needs of a sound input, behind an interface so that a test
// can hand it samples of its own.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "ui/sound_output.h"

namespace keytalk {

class SoundInput : public QObject {
    Q_OBJECT

public:
    // Mono samples in -1..1, at the rate start() returned.
    using Sink = std::function<void(std::span<const float> samples)>;

    // Starts recording from the default input device, the one at this
    // moment, and hands what it hears to `sink` as it comes, on this thread.
    // Returns the sample rate. Throws SoundError when there is no device or
    // it cannot be opened.
    virtual int start(Sink sink) = 0;
    // Stops at once; nothing more reaches the sink.
    virtual void stop() = 0;

signals:
    // The device stopped by itself; `message` tells the user why. Nothing
    // more reaches the sink.
    void failed(const QString& message);
};

// The platform's default sound input, or in a build without Qt Multimedia
// one whose start() says so.
[[nodiscard]] std::unique_ptr<SoundInput> makeSystemSoundInput();

}  // namespace keytalk
