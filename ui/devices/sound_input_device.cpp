// The sound input of Qt Multimedia: the default device in push mode, read
// on the sound thread, each block it delivers turned into mono samples and
// handed to the window's thread.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QCoreApplication>
#include <QIODevice>
#include <QList>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "decoder/morse_decoder.h"
#include "ui/devices/sound_device.h"
#include "ui/devices/sound_thread.h"
#include "ui/sound_input.h"

namespace keytalk {

namespace {

// Short enough that text appears while the sender is still sending, long
// enough to ride out a busy moment of the sound thread.
constexpr qint64 kBufferUSecs = 100'000;

// How often the device is looked for while listening.
constexpr int kDeviceCheckMs = 500;

QString noDevice() {
    return QCoreApplication::translate(
        "keytalk::SystemSoundInput",
        "Keytalk cannot listen: no sound input device was found. Check that a microphone or line input is "
        "connected and that a sound server such as PulseAudio or PipeWire is running.");
}

QString cannotOpen(const QAudioDevice& device) {
    return QCoreApplication::translate("keytalk::SystemSoundInput",
                                       "Keytalk cannot listen: the sound input device \"%1\" could not be opened.")
        .arg(device.description());
}

QString gone(const QAudioDevice& device) {
    return QCoreApplication::translate("keytalk::SystemSoundInput",
                                       "Listening stopped: the sound input device \"%1\" is no longer available.")
        .arg(device.description());
}

// The device's side of listening, on the sound thread. It alone makes and
// destroys the source. The stream the source hands out in push mode is the
// source's: Qt deletes it whenever the source closes, which is on stop(),
// on the next start() and, when the sound server goes away, before the
// source says it has stopped. So it is held only through a QPointer, read
// only through it, and its signal is connected with this object as the
// receiver, so that the connection ends with whichever goes first.
class Recording final : public QObject {
public:
    struct Calls {
        std::function<void(std::uint64_t generation, std::vector<float> samples)> heard;
        std::function<void(std::uint64_t generation, const QString& message)> failed;
    };

    Recording(SoundThread& thread, Calls calls) : thread_(thread), calls_(std::move(calls)), deviceCheck_(this) {
        // Qt 6.4 on PulseAudio says nothing when an input goes away, and the
        // server moves the recording to another source, so the device is
        // looked for while listening.
        deviceCheck_.setInterval(kDeviceCheckMs);
        connect(&deviceCheck_, &QTimer::timeout, this, &Recording::checkDeviceStillThere);
    }
    ~Recording() override { stop(generation_); }

    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    Recording(Recording&&) = delete;
    Recording& operator=(Recording&&) = delete;

    // The sample rate, or why there is none.
    struct Started {
        int sampleRate = 0;
        QString error;
    };

    // The default input of this moment, so that listening follows the
    // desktop's choice.
    Started start(std::uint64_t generation) {
        stop(generation_);
        if (!thread_.prepareToOpen()) {
            return {0, noDevice()};
        }
        // Created at the first start, so that a window that never listens
        // never talks to the sound server.
        if (devices_ == nullptr) {
            devices_ = new QMediaDevices(this);
            connect(devices_, &QMediaDevices::audioInputsChanged, this, &Recording::checkDeviceStillThere);
        }
        device_ = QMediaDevices::defaultAudioInput();
        if (QMediaDevices::audioInputs().isEmpty() || device_.isNull()) {
            return {0, noDevice()};
        }
        format_ = chooseFormat(device_);
        if (!format_.isValid() || format_.sampleRate() < kMinDecoderSampleRate ||
            format_.sampleRate() > kMaxDecoderSampleRate) {
            return {0, cannotOpen(device_)};
        }
        auto source = std::make_unique<QAudioSource>(device_, format_);
        source->setBufferSize(format_.bytesForDuration(kBufferUSecs));
        QIODevice* stream = source->start();
        // A source that cannot open says so at once, and only then.
        if (stream == nullptr || source->error() != QAudio::NoError) {
            source->stop();
            return {0, cannotOpen(device_)};
        }
        stream_ = stream;
        connect(stream, &QIODevice::readyRead, this, &Recording::readHeard);
        connect(source.get(), &QAudioSource::stateChanged, this, &Recording::onStateChanged);
        source_ = std::move(source);
        generation_ = generation;
        partialFrame_.clear();
        thread_.setPlaying(true);
        deviceCheck_.start();
        return {format_.sampleRate(), QString()};
    }

    void stop(std::uint64_t generation) {
        if (generation != generation_) {
            return;
        }
        // Taken out first: destroying a source runs pending events, which
        // may start the next run.
        const std::unique_ptr<QAudioSource> source = letGo();
        if (source) {
            source->stop();
        }
    }

private:
    std::unique_ptr<QAudioSource> letGo() {
        if (!source_) {
            return nullptr;
        }
        deviceCheck_.stop();
        thread_.setPlaying(false);
        stream_ = nullptr;
        source_->disconnect(this);
        return std::move(source_);
    }

    // Each frame becomes one sample, the mean of its channels.
    void readHeard() {
        if (stream_.isNull()) {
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
        std::vector<float> samples(static_cast<std::size_t>(frames));
        const char* frame = partialFrame_.constData();
        for (float& sample : samples) {
            float sum = 0;
            for (int channel = 0; channel < channels; ++channel) {
                sum += format_.normalizedSampleValue(frame + channel * sampleBytes);
            }
            sample = sum / static_cast<float>(channels);
            frame += frameBytes;
        }
        partialFrame_.remove(0, frames * frameBytes);
        if (!samples.empty()) {
            calls_.heard(generation_, std::move(samples));
        }
    }

    void onStateChanged(QAudio::State state) {
        if (state != QAudio::StoppedState || !source_ || source_->error() == QAudio::NoError) {
            return;
        }
        // Qt's word for a lost connection to the sound server.
        if (source_->error() == QAudio::FatalError) {
            thread_.noteServerLost();
        }
        fail();
    }

    void checkDeviceStillThere() {
        if (source_ && !QMediaDevices::audioInputs().contains(device_)) {
            fail();
        }
    }

    // May run inside the source's own signal, so the source is stopped here
    // and destroyed from the event loop.
    void fail() {
        std::unique_ptr<QAudioSource> source = letGo();
        source->stop();
        source.release()->deleteLater();
        calls_.failed(generation_, gone(device_));
    }

    SoundThread& thread_;
    Calls calls_;
    QMediaDevices* devices_ = nullptr;
    QAudioDevice device_;
    QAudioFormat format_;
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> stream_;
    QByteArray partialFrame_;
    std::uint64_t generation_ = 0;
    QTimer deviceCheck_;
};

// The window's side: it asks the sound thread, with a time limit, and holds
// no Qt Multimedia object of its own. What is heard reaches the sink in
// the order it was heard, each run's only while that run lasts.
class SystemSoundInput final : public SoundInput {
public:
    SystemSoundInput() = default;
    ~SystemSoundInput() override;

    SystemSoundInput(const SystemSoundInput&) = delete;
    SystemSoundInput& operator=(const SystemSoundInput&) = delete;
    SystemSoundInput(SystemSoundInput&&) = delete;
    SystemSoundInput& operator=(SystemSoundInput&&) = delete;

    int start(Sink sink) override;
    void stop() override;

private:
    Recording& recording();
    void heard(std::uint64_t generation, const std::vector<float>& samples);
    void recordingFailed(std::uint64_t generation, const QString& message);

    std::shared_ptr<WindowLink> window_ = std::make_shared<WindowLink>(this);
    // Made at the first start, on the sound thread's side.
    Recording* recording_ = nullptr;
    Sink sink_;
    std::uint64_t generation_ = 0;
};

SystemSoundInput::~SystemSoundInput() {
    window_->cut();
    stop();
    if (recording_ != nullptr) {
        recording_->deleteLater();
    }
}

Recording& SystemSoundInput::recording() {
    if (recording_ == nullptr) {
        SoundThread& thread = SoundThread::get();
        Recording::Calls calls{
            [window = window_, self = this](std::uint64_t generation, std::vector<float> samples) {
                window->post([self, generation, samples = std::move(samples)] { self->heard(generation, samples); });
            },
            [window = window_, self = this](std::uint64_t generation, const QString& message) {
                window->post([self, generation, message] { self->recordingFailed(generation, message); });
            }};
        recording_ = new Recording(thread, std::move(calls));
        recording_->moveToThread(thread.context()->thread());
    }
    return *recording_;
}

int SystemSoundInput::start(Sink sink) {
    stop();
    const std::uint64_t generation = ++generation_;
    Recording* recording = &this->recording();
    const std::optional<Recording::Started> started =
        SoundThread::get().ask<Recording::Started>([recording, generation] { return recording->start(generation); });
    if (!started) {
        // Should the thread get to it after all, the run ends there.
        SoundThread::get().post([recording, generation] { recording->stop(generation); });
        throw SoundError(tr("Keytalk cannot listen: the sound server does not answer."));
    }
    if (!started->error.isEmpty()) {
        throw SoundError(started->error);
    }
    sink_ = std::move(sink);
    return started->sampleRate;
}

void SystemSoundInput::stop() {
    if (!sink_) {
        return;
    }
    sink_ = nullptr;
    Recording* recording = recording_;
    SoundThread::get().post([recording, generation = generation_] { recording->stop(generation); });
}

void SystemSoundInput::heard(std::uint64_t generation, const std::vector<float>& samples) {
    if (generation == generation_ && sink_) {
        sink_(samples);
    }
}

void SystemSoundInput::recordingFailed(std::uint64_t generation, const QString& message) {
    if (generation == generation_ && sink_) {
        sink_ = nullptr;
        emit failed(message);
    }
}

}  // namespace

std::unique_ptr<SoundInput> makeSystemSoundInput() { return std::make_unique<SystemSoundInput>(); }

}  // namespace keytalk
