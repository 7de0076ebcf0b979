#include "ui/devices/sound_device.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QList>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "sound/morse_sound.h"
#include "ui/devices/sound_thread.h"

namespace keytalk {

namespace {

// Half a second ahead rides out the sound thread waiting for a core while
// every core is busy: 100 ms did not always (tones and gaps off by up to
// 58 ms once). It still sounds at once, since PulseAudio is fed it in a
// few milliseconds, and stopping drops it at once. Fed from the window's
// thread, 100 ms let a stall of the window of 0.75 s put tones and gaps
// off by up to 233 ms.
constexpr qint64 kBufferUSecs = 500'000;

// How often the heard count is taken from the device; the highlight
// follows it every 20 ms.
constexpr int kHeardMs = 10;

// Qt 6.4 does not always signal a device that goes away, so while playing
// the list is looked at too.
constexpr int kDeviceCheckMs = 250;

template <typename Sample>
void writeSample(Sample value, int channels, char*& out) {
    for (int channel = 0; channel < channels; ++channel) {
        std::memcpy(out, &value, sizeof value);
        out += sizeof value;
    }
}

QString noDevice() {
    return QCoreApplication::translate("keytalk::SystemSoundOutput",
                                       "Keytalk cannot play sound: no sound output device was found. "
                                       "Check that a sound server such as PulseAudio or PipeWire is running.");
}

QString cannotOpen(const QAudioDevice& device) {
    return QCoreApplication::translate("keytalk::SystemSoundOutput",
                                       "Keytalk cannot play sound: the sound output device \"%1\" could not be opened.")
        .arg(device.description());
}

QString gone(const QAudioDevice& device) {
    return QCoreApplication::translate("keytalk::SystemSoundOutput",
                                       "The sound stopped: the sound output device \"%1\" is no longer available.")
        .arg(device.description());
}

// What one play shares between the window and the sound thread: the
// window's source, which the sink pulls on the sound thread until the
// window lets go of it, and how much of it has been heard.
struct SharedPlay {
    std::mutex mutex;
    SampleSource* source = nullptr;
    std::atomic<std::uint64_t> heard{0};
};

// The source as the sound thread sees it: one pull at a time, and none
// once the window has let go.
class GatedSource final : public QObject, public SampleSource {
public:
    GatedSource(std::shared_ptr<SharedPlay> play, QObject* parent) : QObject(parent), play_(std::move(play)) {}

    std::size_t read(std::span<float> out) override {
        const std::lock_guard lock(play_->mutex);
        return play_->source != nullptr ? play_->source->read(out) : 0;
    }

private:
    std::shared_ptr<SharedPlay> play_;
};

// The device's side of playing, on the sound thread. It alone makes, feeds
// and destroys the sink; the sink owns, as its children, the stream it
// reads and the source behind it, which so outlive every read.
class Playback final : public QObject {
public:
    using FailedCall = std::function<void(std::uint64_t generation, const QString& message)>;

    Playback(SoundThread& thread, FailedCall failed)
        : thread_(thread), failed_(std::move(failed)), heardTimer_(this), deviceCheck_(this) {
        heardTimer_.setInterval(kHeardMs);
        connect(&heardTimer_, &QTimer::timeout, this, &Playback::takeHeard);
        deviceCheck_.setInterval(kDeviceCheckMs);
        connect(&deviceCheck_, &QTimer::timeout, this, &Playback::checkDeviceStillThere);
    }
    ~Playback() override { stop(generation_); }

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;
    Playback(Playback&&) = delete;
    Playback& operator=(Playback&&) = delete;

    // The sample rate, or why there is none.
    struct Opened {
        int sampleRate = 0;
        QString error;
    };

    // The default device of this moment, so that the sound follows the
    // desktop's choice.
    Opened open() {
        if (!thread_.prepareToOpen()) {
            return {0, noDevice()};
        }
        // Created at the first play, so that a window that never plays
        // never talks to the sound server.
        if (devices_ == nullptr) {
            devices_ = new QMediaDevices(this);
            connect(devices_, &QMediaDevices::audioOutputsChanged, this, &Playback::checkDeviceStillThere);
        }
        device_ = QMediaDevices::defaultAudioOutput();
        if (QMediaDevices::audioOutputs().isEmpty() || device_.isNull()) {
            return {0, noDevice()};
        }
        format_ = chooseFormat(device_);
        if (!format_.isValid()) {
            return {0, cannotOpen(device_)};
        }
        return {format_.sampleRate(), QString()};
    }

    // Empty once the sink plays; else why it does not.
    QString start(const std::shared_ptr<SharedPlay>& play, std::uint64_t generation) {
        stop(generation_);
        if (const std::lock_guard lock(play->mutex); play->source == nullptr) {
            return {};  // the window stopped waiting
        }
        auto sink = std::make_unique<QAudioSink>(device_, format_);
        sink->setBufferSize(format_.bytesForDuration(kBufferUSecs));
        auto* stream = new SampleStream(*new GatedSource(play, sink.get()), format_, sink.get());
        stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        sink->start(stream);
        // A sink that cannot open says so at once, and only then.
        if (sink->error() != QAudio::NoError) {
            return cannotOpen(device_);
        }
        connect(sink.get(), &QAudioSink::stateChanged, this, &Playback::onStateChanged);
        sink_ = std::move(sink);
        play_ = play;
        generation_ = generation;
        thread_.setPlaying(true);
        heardTimer_.start();
        deviceCheck_.start();
        return {};
    }

    void stop(std::uint64_t generation) {
        if (generation != generation_) {
            return;
        }
        // Taken out first: destroying a sink runs pending events, which may
        // start the next sound.
        const std::unique_ptr<QAudioSink> sink = letGo();
        if (sink) {
            sink->stop();
        }
    }

private:
    std::unique_ptr<QAudioSink> letGo() {
        if (!sink_) {
            return nullptr;
        }
        heardTimer_.stop();
        deviceCheck_.stop();
        thread_.setPlaying(false);
        play_.reset();
        sink_->disconnect(this);
        return std::move(sink_);
    }

    void takeHeard() {
        if (!sink_) {
            return;
        }
        // Rounded, not truncated: the device's count of microseconds is
        // itself rounded down, and the last sample must count as heard.
        const auto usecs = static_cast<double>(sink_->processedUSecs());
        play_->heard = static_cast<std::uint64_t>(std::llround(usecs * format_.sampleRate() / 1e6));
    }

    void onStateChanged(QAudio::State state) {
        if (state != QAudio::StoppedState || !sink_ || sink_->error() == QAudio::NoError) {
            return;
        }
        // Qt's word for a lost connection to the sound server.
        if (sink_->error() == QAudio::FatalError) {
            thread_.noteServerLost();
        }
        fail();
    }

    void checkDeviceStillThere() {
        if (sink_ && !QMediaDevices::audioOutputs().contains(device_)) {
            fail();
        }
    }

    // May run inside the sink's own signal, so the sink is stopped here
    // and destroyed from the event loop.
    void fail() {
        std::unique_ptr<QAudioSink> sink = letGo();
        sink->stop();
        sink.release()->deleteLater();
        failed_(generation_, gone(device_));
    }

    SoundThread& thread_;
    FailedCall failed_;
    QMediaDevices* devices_ = nullptr;
    QAudioDevice device_;
    QAudioFormat format_;
    std::unique_ptr<QAudioSink> sink_;
    std::shared_ptr<SharedPlay> play_;
    std::uint64_t generation_ = 0;
    QTimer heardTimer_;
    QTimer deviceCheck_;
};

// The window's side: it asks the sound thread, with a time limit, and holds
// no Qt Multimedia object of its own.
class SystemSoundOutput final : public SoundOutput {
public:
    SystemSoundOutput() = default;
    ~SystemSoundOutput() override;

    SystemSoundOutput(const SystemSoundOutput&) = delete;
    SystemSoundOutput& operator=(const SystemSoundOutput&) = delete;
    SystemSoundOutput(SystemSoundOutput&&) = delete;
    SystemSoundOutput& operator=(SystemSoundOutput&&) = delete;

    int open() override;
    void start(SampleSource& source) override;
    void stop() override;
    [[nodiscard]] std::uint64_t heardSamples() const override;

private:
    Playback& playback();
    void playbackFailed(std::uint64_t generation, const QString& message);

    std::shared_ptr<WindowLink> window_ = std::make_shared<WindowLink>(this);
    // Made at the first play, on the sound thread's side.
    Playback* playback_ = nullptr;
    std::shared_ptr<SharedPlay> play_;
    std::uint64_t generation_ = 0;
};

SystemSoundOutput::~SystemSoundOutput() {
    window_->cut();
    stop();
    if (playback_ != nullptr) {
        playback_->deleteLater();
    }
}

Playback& SystemSoundOutput::playback() {
    if (playback_ == nullptr) {
        SoundThread& thread = SoundThread::get();
        playback_ =
            new Playback(thread, [window = window_, self = this](std::uint64_t generation, const QString& message) {
                window->post([self, generation, message] { self->playbackFailed(generation, message); });
            });
        playback_->moveToThread(thread.context()->thread());
    }
    return *playback_;
}

int SystemSoundOutput::open() {
    Playback* playback = &this->playback();
    const std::optional<Playback::Opened> opened =
        SoundThread::get().ask<Playback::Opened>([playback] { return playback->open(); });
    if (!opened) {
        throw SoundError(tr("Keytalk cannot play sound: the sound server does not answer."));
    }
    if (!opened->error.isEmpty()) {
        throw SoundError(opened->error);
    }
    return opened->sampleRate;
}

void SystemSoundOutput::start(SampleSource& source) {
    stop();
    auto play = std::make_shared<SharedPlay>();
    play->source = &source;
    const std::uint64_t generation = ++generation_;
    Playback* playback = &this->playback();
    const std::optional<QString> error =
        SoundThread::get().ask<QString>([playback, play, generation] { return playback->start(play, generation); });
    if (!error || !error->isEmpty()) {
        // Nothing more may reach the source, however late the thread is.
        const std::lock_guard lock(play->mutex);
        play->source = nullptr;
    }
    if (!error) {
        // Should the thread get to it after all, the sink stops there.
        SoundThread::get().post([playback, generation] { playback->stop(generation); });
        throw SoundError(tr("Keytalk cannot play sound: the sound server does not answer."));
    }
    if (!error->isEmpty()) {
        throw SoundError(*error);
    }
    play_ = std::move(play);
}

// The source is let go of at once, and the sink silenced as soon as the
// sound thread gets to it.
void SystemSoundOutput::stop() {
    if (!play_) {
        return;
    }
    {
        const std::lock_guard lock(play_->mutex);
        play_->source = nullptr;
    }
    play_.reset();
    Playback* playback = playback_;
    SoundThread::get().post([playback, generation = generation_] { playback->stop(generation); });
}

std::uint64_t SystemSoundOutput::heardSamples() const { return play_ ? play_->heard.load() : 0; }

void SystemSoundOutput::playbackFailed(std::uint64_t generation, const QString& message) {
    if (generation == generation_ && play_) {
        stop();
        emit failed(message);
    }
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
