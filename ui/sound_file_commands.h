// Saving Morse sound to a file and reading Morse code from one, for the
// window. The work runs in the background; when it has ended the window
// takes its outcome inside a command, so that an error reaches the
// window's one dispatcher like any other.
//
// Nothing here names the sound file library's types, so that the window
// builds the same with or without it.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "sound/morse_sound.h"
#include "ui/background_task.h"
#include "ui/messages.h"
#include "ui/sound_file_dialogs.h"
#include "ui/sound_file_reading.h"

class QWidget;

namespace keytalk {

// Reads Morse code from a sound file on the work's thread, as
// readMorseFromFile does, at a tone to listen at or finding it; nothing
// when `progress` stopped it.
using MorseFileReader = std::function<std::optional<MorseFromFile>(
    const std::filesystem::path& file, std::optional<double> listenAtHz, const BackgroundTask::Progress&)>;

class SoundFileCommands final : public QObject {
    Q_OBJECT

public:
    // Files are read with `readMorse`, readMorseFromFile unless a test
    // stands in for it.
    SoundFileCommands(QWidget& window, std::unique_ptr<SoundFileDialogs> dialogs, MorseFileReader readMorse = {});
    // Stops what is running, as cancel() does.
    ~SoundFileCommands() override;

    SoundFileCommands(const SoundFileCommands&) = delete;
    SoundFileCommands& operator=(const SoundFileCommands&) = delete;

    // Asks where to save the sound of `morse` at `settings`, offering
    // `suggestedName` (without an extension), and starts saving it there.
    // Throws when this build cannot save sound.
    void save(std::u16string morse, const SoundSettings& settings, const QString& suggestedName);
    // Asks which sound file to read, and starts reading Morse code from it,
    // at `listenAtHz` or finding the tone. Throws when this build cannot
    // read sound files.
    void read(std::optional<double> listenAtHz);
    // Starts reading Morse code from `fileName`, without asking.
    void read(const QString& fileName, std::optional<double> listenAtHz);

    // One piece of work runs at a time.
    [[nodiscard]] bool isBusy() const { return task_ != nullptr; }
    // Asks the work to stop and gives the window back at once, as the
    // progress dialog's Cancel does: the work gets a moment to end, and
    // work held up by its file (a stalled network file) is let go to end by
    // itself, with nothing of the window. A save leaves an old file as it
    // was and, once it has ended, nothing else. ended() does not follow.
    void cancel();

    // What a read found in a file: Morse text as TextToMorse writes it, and
    // how much was read of a file that ended early.
    struct ReadMorse {
        QString fileName;
        std::u16string morse;
        std::optional<FramesRead> endedEarly;
    };
    // What a save that ran to its end wrote: the file, and how long its
    // sound lasts.
    struct SavedSound {
        QString fileName;
        double seconds = 0;
    };
    // What work that ran to its end came to; nothing for work that was
    // cancelled.
    using Outcome = std::variant<std::monostate, ReadMorse, SavedSound>;

    // To be called once after ended(), inside a command: returns the
    // work's outcome, or rethrows the error it ended with.
    [[nodiscard]] Outcome takeOutcome();

signals:
    void busyChanged(bool busy);
    // The work has ended: call takeOutcome().
    void ended();

private:
    template <typename Work>
    void start(const QString& title, const QString& label, Work work);

    QWidget& window_;
    std::unique_ptr<SoundFileDialogs> dialogs_;
    MorseFileReader readMorse_;
    // The work under way, and what it will have come to.
    std::unique_ptr<BackgroundTask> task_;
    std::future<Outcome> outcome_;
};

}  // namespace keytalk
