// Plays one Morse text at a time through a sound output, and follows which
// of its groups is being heard.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sound/morse_sound.h"
#include "ui/sound_output.h"

namespace keytalk {

class SoundPlayer final : public QObject, private SampleSource {
    Q_OBJECT

public:
    explicit SoundPlayer(std::unique_ptr<SoundOutput> output, QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Stops what is playing and plays `morse` from its start; the player
    // keeps its own copy. Throws SoundError when there is no sound output.
    void play(std::u16string morse, const SoundSettings& settings);
    void stop();
    [[nodiscard]] bool isPlaying() const { return follower_.isActive(); }

signals:
    // The group of the Morse text being heard changed; nothing between
    // groups and once the sound has stopped.
    void heardGroupChanged(std::optional<keytalk::GroupSpan> group);
    // The sound ended by itself: it was heard to the end, or the output
    // failed (then `message` says why; it is empty otherwise).
    void ended(const QString& message);

private:
    std::size_t read(std::span<float> out) override;
    void follow();
    void end(const QString& message);
    void setHeard(std::optional<GroupSpan> group);

    std::unique_ptr<SoundOutput> output_;
    // The output may pull on a thread of its own (see SampleSource): the
    // sound and its marks are shared with it under this lock.
    std::mutex rendering_;
    std::unique_ptr<MorseSound> sound_;
    // Rendered, not yet heard: no more than the output's buffer holds.
    std::deque<GroupMark> marks_;
    std::vector<GroupMark> newMarks_;
    // The rest on the player's thread only.
    std::optional<GroupSpan> heard_;
    std::uint64_t lastHeard_ = 0;
    int stalledTicks_ = 0;
    QTimer follower_;
};

}  // namespace keytalk
