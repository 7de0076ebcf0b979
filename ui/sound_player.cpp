#include "ui/sound_player.h"

#include <utility>

namespace keytalk {

namespace {

// A dot lasts 20 ms at the top speed; this keeps the highlight within about
// one dot of the sound.
constexpr int kFollowMs = 20;

// A device that stops counting, at the end or because its stream died
// without a word, would otherwise keep the sound "playing" for ever. Long
// enough for a sound server to start a sink: one that has only just
// started held a new stream back for up to two seconds.
constexpr int kStalledTicks = 150;

}  // namespace

SoundPlayer::SoundPlayer(std::unique_ptr<SoundOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {
    follower_.setInterval(kFollowMs);
    connect(&follower_, &QTimer::timeout, this, &SoundPlayer::follow);
    connect(output_.get(), &SoundOutput::failed, this, &SoundPlayer::end);
}

// Silent at once; nobody is told, the window being on its way out.
SoundPlayer::~SoundPlayer() { output_->stop(); }

void SoundPlayer::play(std::u16string morse, const SoundSettings& settings) {
    stop();
    const int sampleRate = output_->open();
    auto sound = std::make_unique<MorseSound>(std::move(morse), settings, sampleRate);
    {
        const std::lock_guard lock(rendering_);
        sound_ = std::move(sound);
    }
    lastHeard_ = 0;
    stalledTicks_ = 0;
    output_->start(*this);
    follower_.start();
}

void SoundPlayer::stop() {
    output_->stop();
    follower_.stop();
    {
        const std::lock_guard lock(rendering_);
        sound_.reset();
        marks_.clear();
    }
    setHeard(std::nullopt);
}

std::size_t SoundPlayer::read(std::span<float> out) {
    const std::lock_guard lock(rendering_);
    if (!sound_) {
        return 0;
    }
    newMarks_.clear();
    const std::size_t written = sound_->render(out, &newMarks_);
    marks_.insert(marks_.end(), newMarks_.begin(), newMarks_.end());
    return written;
}

// What the output has let through decides, not what it has been given:
// the device's buffer lies between the two.
void SoundPlayer::follow() {
    if (!isPlaying()) {
        return;
    }
    const std::uint64_t heard = output_->heardSamples();
    std::optional<GroupSpan> group = heard_;
    std::uint64_t total = 0;
    bool rendered = false;
    {
        const std::lock_guard lock(rendering_);
        // Samples 0 .. heard - 1 have been heard.
        while (!marks_.empty() && marks_.front().sample < heard) {
            group = marks_.front().group;
            marks_.pop_front();
        }
        total = sound_->totalSamples();
        rendered = sound_->finished();
    }
    setHeard(group);
    stalledTicks_ = heard == lastHeard_ ? stalledTicks_ + 1 : 0;
    lastHeard_ = heard;
    if (heard >= total || (stalledTicks_ > kStalledTicks && rendered)) {
        end(QString());
    } else if (stalledTicks_ > kStalledTicks) {
        end(tr("The sound stopped: the sound output device no longer takes sound."));
    }
}

void SoundPlayer::end(const QString& message) {
    stop();
    emit ended(message);
}

void SoundPlayer::setHeard(std::optional<GroupSpan> group) {
    if (group != heard_) {
        heard_ = group;
        emit heardGroupChanged(group);
    }
}

}  // namespace keytalk
