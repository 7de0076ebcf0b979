// The sound input of Qt Multimedia: the default device in push mode, each
// block it delivers turned into mono samples for the sink.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMediaDevices>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "decoder/morse_decoder.h"
#include "ui/devices/sound_device.h"
#include "ui/sound_input.h"

namespace keytalk {

namespace {

// Short enough that text appears while the sender is still sending, long
// enough to ride out a busy moment of the window.
constexpr qint64 kBufferUSecs = 100'000;

// How often the device is looked for while listening.
constexpr int kDeviceCheckMs = 500;

class SystemSoundInput final : public SoundInput {
public:
    SystemSoundInput();

    int start(Sink sink) override;
    void stop() override;

private:
    void readHeard();
    void onStateChanged(QAudio::State state);
    void checkDeviceStillThere();
    void fail();
    void letGo();
    [[nodiscard]] QString cannotOpen() const;

    // Created at the first start, so that a window that never listens
    // never talks to the sound server.
    QMediaDevices* devices_ = nullptr;
    QAudioDevice device_;
    QAudioFormat format_;
    // A child of this input, and owns the stream it writes into.
    QAudioSource* source_ = nullptr;
    QIODevice* stream_ = nullptr;
    Sink sink_;
    QByteArray partialFrame_;
    std::vector<float> samples_;
    // Qt 6.4 on PulseAudio says nothing when an input goes away, and the
    // server moves the recording to another source, so the device is
    // looked for while listening.
    QTimer deviceCheck_;
};

SystemSoundInput::SystemSoundInput() {
    deviceCheck_.setInterval(kDeviceCheckMs);
    connect(&deviceCheck_, &QTimer::timeout, this, &SystemSoundInput::checkDeviceStillThere);
}

int SystemSoundInput::start(Sink sink) {
    stop();
    if (devices_ == nullptr) {
        devices_ = new QMediaDevices(this);
        connect(devices_, &QMediaDevices::audioInputsChanged, this, &SystemSoundInput::checkDeviceStillThere);
    }
    // Asked at every start, so that listening follows the desktop's choice.
    device_ = QMediaDevices::defaultAudioInput();
    if (QMediaDevices::audioInputs().isEmpty() || device_.isNull()) {
        throw SoundError(
            tr("Keytalk cannot listen: no sound input device was found. Check that a microphone or line input is "
               "connected and that a sound server such as PulseAudio or PipeWire is running."));
    }
    format_ = chooseFormat(device_);
    if (!format_.isValid() || format_.sampleRate() < kMinDecoderSampleRate ||
        format_.sampleRate() > kMaxDecoderSampleRate) {
        throw SoundError(cannotOpen());
    }
    source_ = new QAudioSource(device_, format_, this);
    source_->setBufferSize(format_.bytesForDuration(kBufferUSecs));
    stream_ = source_->start();
    // A source that cannot open says so at once, and only then.
    if (stream_ == nullptr || source_->error() != QAudio::NoError) {
        letGo();
        throw SoundError(cannotOpen());
    }
    connect(stream_, &QIODevice::readyRead, this, &SystemSoundInput::readHeard);
    connect(source_, &QAudioSource::stateChanged, this, &SystemSoundInput::onStateChanged);
    sink_ = std::move(sink);
    partialFrame_.clear();
    deviceCheck_.start();
    return format_.sampleRate();
}

void SystemSoundInput::stop() { letGo(); }

// Destroying a source runs the event loop (Qt 6.4 on PulseAudio), which
// must not happen inside the menu entry or the signal that stopped it: a
// menu deleted under its own entry leaves the next menu unable to trigger
// anything. The source is stopped at once and destroyed from the event loop.
void SystemSoundInput::letGo() {
    deviceCheck_.stop();
    sink_ = nullptr;
    if (stream_ != nullptr) {
        stream_->disconnect(this);
        stream_ = nullptr;
    }
    if (source_ != nullptr) {
        source_->disconnect(this);
        source_->stop();
        std::exchange(source_, nullptr)->deleteLater();
    }
}

// Each frame becomes one sample, the mean of its channels.
void SystemSoundInput::readHeard() {
    if (stream_ == nullptr) {
        return;
    }
    partialFrame_ += stream_->readAll();
    const qsizetype frameBytes = format_.bytesPerFrame();
    const qsizetype sampleBytes = format_.bytesPerSample();
    const int channels = format_.channelCount();
    if (frameBytes <= 0) {
        return;
    }
    const qsizetype frames = partialFrame_.size() / frameBytes;
    samples_.resize(static_cast<std::size_t>(frames));
    const char* frame = partialFrame_.constData();
    for (float& sample : samples_) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel) {
            sum += format_.normalizedSampleValue(frame + channel * sampleBytes);
        }
        sample = sum / static_cast<float>(channels);
        frame += frameBytes;
    }
    partialFrame_.remove(0, frames * frameBytes);
    if (!samples_.empty() && sink_) {
        sink_(samples_);
    }
}

void SystemSoundInput::onStateChanged(QAudio::State state) {
    if (state == QAudio::StoppedState && source_ != nullptr && source_->error() != QAudio::NoError) {
        fail();
    }
}

void SystemSoundInput::checkDeviceStillThere() {
    if (source_ != nullptr && !QMediaDevices::audioInputs().contains(device_)) {
        fail();
    }
}

void SystemSoundInput::fail() {
    letGo();
    emit failed(
        tr("Listening stopped: the sound input device \"%1\" is no longer available.").arg(device_.description()));
}

QString SystemSoundInput::cannotOpen() const {
    return tr("Keytalk cannot listen: the sound input device \"%1\" could not be opened.").arg(device_.description());
}

}  // namespace

std::unique_ptr<SoundInput> makeSystemSoundInput() { return std::make_unique<SystemSoundInput>(); }

}  // namespace keytalk
