#include "ui/devices/sound_device.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QList>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "sound/morse_sound.h"

namespace keytalk {

namespace {

// Small enough that Play sounds at once (PulseAudio starts once most of it
// is filled), large enough to ride out a busy moment of the window: at
// 80 ms the gaps of a test run came out up to 24 ms long.
constexpr qint64 kBufferUSecs = 100'000;

template <typename Sample>
void writeSample(Sample value, int channels, char*& out) {
    for (int channel = 0; channel < channels; ++channel) {
        std::memcpy(out, &value, sizeof value);
        out += sizeof value;
    }
}

class SystemSoundOutput final : public SoundOutput {
public:
    SystemSoundOutput();

    int open() override;
    void start(SampleSource& source) override;
    void stop() override;
    [[nodiscard]] std::uint64_t heardSamples() const override;

private:
    void onStateChanged(QAudio::State state);
    void checkDeviceStillThere();
    void fail(const QString& message);
    [[nodiscard]] QString cannotOpen() const;

    // Created at the first play, so that a window that never plays never
    // talks to the sound server.
    QMediaDevices* devices_ = nullptr;
    // Qt 6.4 does not always signal a device that goes away, so while
    // playing the list is looked at too.
    QTimer deviceCheck_;
    QAudioDevice device_;
    QAudioFormat format_;
    // Owns the stream it reads, which must outlive it.
    std::unique_ptr<QAudioSink> sink_;
};

SystemSoundOutput::SystemSoundOutput() {
    deviceCheck_.setInterval(250);
    connect(&deviceCheck_, &QTimer::timeout, this, &SystemSoundOutput::checkDeviceStillThere);
}

int SystemSoundOutput::open() {
    if (devices_ == nullptr) {
        devices_ = new QMediaDevices(this);
        connect(devices_, &QMediaDevices::audioOutputsChanged, this, &SystemSoundOutput::checkDeviceStillThere);
    }
    // Asked at every play, so the sound follows the desktop's choice.
    device_ = QMediaDevices::defaultAudioOutput();
    if (QMediaDevices::audioOutputs().isEmpty() || device_.isNull()) {
        throw SoundError(
            tr("Keytalk cannot play sound: no sound output device was found. "
               "Check that a sound server such as PulseAudio or PipeWire is running."));
    }
    format_ = chooseFormat(device_);
    if (!format_.isValid()) {
        throw SoundError(cannotOpen());
    }
    return format_.sampleRate();
}

void SystemSoundOutput::start(SampleSource& source) {
    stop();
    auto sink = std::make_unique<QAudioSink>(device_, format_);
    sink->setBufferSize(format_.bytesForDuration(kBufferUSecs));
    auto* stream = new SampleStream(source, format_, sink.get());
    stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    sink->start(stream);
    // A sink that cannot open says so at once, and only then.
    if (sink->error() != QAudio::NoError) {
        throw SoundError(cannotOpen());
    }
    connect(sink.get(), &QAudioSink::stateChanged, this, &SystemSoundOutput::onStateChanged);
    sink_ = std::move(sink);
    deviceCheck_.start();
}

void SystemSoundOutput::stop() {
    // Taken out first: destroying a sink runs pending events, which may
    // start a new sound.
    deviceCheck_.stop();
    const std::unique_ptr<QAudioSink> sink = std::move(sink_);
    if (sink) {
        sink->disconnect(this);
        sink->stop();
    }
}

std::uint64_t SystemSoundOutput::heardSamples() const {
    if (!sink_) {
        return 0;
    }
    // Rounded, not truncated: the device's count of microseconds is itself
    // rounded down, and the last sample must count as heard.
    const auto usecs = static_cast<double>(sink_->processedUSecs());
    return static_cast<std::uint64_t>(std::llround(usecs * format_.sampleRate() / 1e6));
}

void SystemSoundOutput::onStateChanged(QAudio::State state) {
    if (state == QAudio::StoppedState && sink_ && sink_->error() != QAudio::NoError) {
        fail(
            tr("The sound stopped: the sound output device \"%1\" is no longer available.").arg(device_.description()));
    }
}

void SystemSoundOutput::checkDeviceStillThere() {
    if (sink_ && !QMediaDevices::audioOutputs().contains(device_)) {
        fail(
            tr("The sound stopped: the sound output device \"%1\" is no longer available.").arg(device_.description()));
    }
}

// Runs inside the sink's own signals, so the sink is let go of, not
// destroyed, here.
void SystemSoundOutput::fail(const QString& message) {
    deviceCheck_.stop();
    sink_->disconnect(this);
    sink_->stop();
    sink_.release()->deleteLater();
    emit failed(message);
}

QString SystemSoundOutput::cannotOpen() const {
    return tr("Keytalk cannot play sound: the sound output device \"%1\" could not be opened.")
        .arg(device_.description());
}

}  // namespace

QAudioFormat chooseFormat(const QAudioDevice& device) {
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(format)) {
        return format;
    }
    return device.preferredFormat();
}

void writeFrames(std::span<const float> samples, const QAudioFormat& format, char* out) {
    const int channels = format.channelCount();
    for (const float sample : samples) {
        const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            writeSample(static_cast<std::uint8_t>(128 + std::lround(clamped * 127)), channels, out);
            break;
        case QAudioFormat::Int16:
            writeSample(toPcm16(sample), channels, out);
            break;
        case QAudioFormat::Int32:
            writeSample(static_cast<std::int32_t>(std::llround(clamped * INT32_MAX)), channels, out);
            break;
        case QAudioFormat::Float:
            writeSample(static_cast<float>(clamped), channels, out);
            break;
        default:
            // An unknown format has no valid frames to write; the device
            // was refused before this point.
            return;
        }
    }
}

SampleStream::SampleStream(SampleSource& source, const QAudioFormat& format, QObject* parent)
    : QIODevice(parent), source_(source), format_(format) {}

qint64 SampleStream::readData(char* data, qint64 maxSize) {
    const qint64 frameBytes = format_.bytesPerFrame();
    qint64 frames = frameBytes > 0 ? maxSize / frameBytes : 0;
    qint64 written = 0;
    while (frames > 0 && !ended_) {
        const auto wanted = static_cast<std::size_t>(std::min<qint64>(frames, std::ssize(buffer_)));
        const std::span<float> samples = std::span(buffer_).first(source_.read(std::span(buffer_).first(wanted)));
        writeFrames(samples, format_, data + written);
        written += std::ssize(samples) * frameBytes;
        frames -= std::ssize(samples);
        ended_ = samples.size() < wanted;
    }
    return written;
}

qint64 SampleStream::writeData(const char* /*data*/, qint64 /*maxSize*/) { return -1; }

std::unique_ptr<SoundOutput> makeSystemSoundOutput() { return std::make_unique<SystemSoundOutput>(); }

}  // namespace keytalk
