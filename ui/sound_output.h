// What playing needs of a sound device, behind an interface so that a test
// can put an output of its own in its place, one whose position it controls.
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "ui/messages.h"

namespace keytalk {

// Where an output pulls its samples from: mono, in -1..1, at the rate the
// output asked for.
//
// An output may pull from a thread of its own (the system's output does,
// so that a busy window is never heard): read() then runs on that thread,
// one call at a time, and never after SoundOutput::stop() has returned. A
// source guards what read() shares with its own thread.
class SampleSource {
public:
    virtual ~SampleSource() = default;

    // Fills `out` and returns how many samples it wrote: fewer than
    // out.size() only at the end of the sound.
    virtual std::size_t read(std::span<float> out) = 0;
};

class SoundOutput : public QObject {
    Q_OBJECT

public:
    // Picks the device to play on, the default one at this moment, and
    // returns the sample rate it takes. Throws SoundError when there is none.
    virtual int open() = 0;
    // Starts pulling from `source`, which must outlive the next stop() or
    // failed(). Throws SoundError when the device refuses.
    virtual void start(SampleSource& source) = 0;
    // Silences the device at once; nothing more is pulled once it returns.
    virtual void stop() = 0;
    // How many of the source's samples have been heard so far; any thread.
    [[nodiscard]] virtual std::uint64_t heardSamples() const = 0;

signals:
    // The device stopped by itself while playing; `message` tells the user
    // why. Nothing more is pulled.
    void failed(const QString& message);
};

// Sound cannot be played, or heard.
class SoundError : public UserError {
public:
    using UserError::UserError;
};

// The platform's sound output, or in a build without Qt Multimedia one whose
// open() says so.
[[nodiscard]] std::unique_ptr<SoundOutput> makeSystemSoundOutput();

}  // namespace keytalk
