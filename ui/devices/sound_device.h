// The sound output of Qt Multimedia: the default device in pull mode, fed a
// few milliseconds at a time in whatever format it takes.
#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <array>
#include <span>

#include "ui/sound_output.h"

class QAudioDevice;

namespace keytalk {

// 48 kHz mono 16-bit where the device takes it, else the device's own
// format.
[[nodiscard]] QAudioFormat chooseFormat(const QAudioDevice& device);

// Writes one frame of `format` per sample, the sample repeated in every
// channel; `out` has room for samples.size() * format.bytesPerFrame() bytes.
void writeFrames(std::span<const float> samples, const QAudioFormat& format, char* out);

// What the device reads: each read renders from the source just what it
// asks for, so no more than a device buffer of the sound ever exists.
class SampleStream final : public QIODevice {
public:
    SampleStream(SampleSource& source, const QAudioFormat& format, QObject* parent = nullptr);

    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] bool atEnd() const override { return ended_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    SampleSource& source_;
    QAudioFormat format_;
    bool ended_ = false;
    std::array<float, 512> buffer_{};
};

}  // namespace keytalk
