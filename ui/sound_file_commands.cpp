/*
 * Takes the window's requests to save or read a sound file through their dialogs and runs the work
 * in the background, one piece at a time. save() and read() settle their questions first, then
 * hand start() a callable that owns copies of what it needs; start() runs it as a BackgroundTask
 * and keeps the future of its outcome. After ended() the window collects that with takeOutcome(),
 * while cancel() drops both task and future. A non-null task_ is the busy state, and busyChanged()
 * is emitted once it has changed.
 */
#include "ui/sound_file_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <array>
#include <cstddef>
#include <system_error>
#include <utility>

#include "soundfile/sound_file.h"

namespace keytalk {

using namespace Qt::StringLiterals;

namespace {

// The filter is kept untranslated, since the table is a compile-time constant; save() translates
// it when the dialog is about to open.
struct SaveType {
    SoundFileFormat format;
    const char* filter;
};

// In the order the save dialog offers them; the first is its default.
constexpr std::array kSaveTypes{
    SaveType{SoundFileFormat::Wav, QT_TRANSLATE_NOOP("keytalk::SoundFileCommands", "WAV sound (*.wav)")},
    SaveType{SoundFileFormat::Flac, QT_TRANSLATE_NOOP("keytalk::SoundFileCommands", "FLAC sound (*.flac)")},
    SaveType{SoundFileFormat::OggVorbis, QT_TRANSLATE_NOOP("keytalk::SoundFileCommands", "Ogg Vorbis sound (*.ogg)")},
    SaveType{SoundFileFormat::Mp3, QT_TRANSLATE_NOOP("keytalk::SoundFileCommands", "MP3 sound (*.mp3)")},
};

std::filesystem::path pathOf(const QString& fileName) { return QFileInfo(fileName).filesystemFilePath(); }

QString nameOf(const std::filesystem::path& path) { return QDir::toNativeSeparators(QFileInfo(path).filePath()); }

}  // namespace

SoundFileCommands::SoundFileCommands(QWidget& window, std::unique_ptr<SoundFileDialogs> dialogs,
                                     MorseFileReader readMorse)
    : window_(window),
      dialogs_(std::move(dialogs)),
      readMorse_(readMorse ? std::move(readMorse)
                           : [](const std::filesystem::path& file, std::optional<double> listenAtHz,
                                const BackgroundTask::Progress& progress) {
                                 // The order of the arguments differs: readMorseFromFile() takes
                                 // the progress before the tone.
                                 return readMorseFromFile(file, progress, listenAtHz);
                             }) {}

SoundFileCommands::~SoundFileCommands() = default;

// One piece of work at a time: `work` takes a BackgroundTask::Progress and
// returns an Outcome.
template <typename Work>
void SoundFileCommands::start(const QString& title, const QString& label, Work work) {
    // Callers have checked isBusy(). The signals are connected before run(), as one sent earlier
    // would be lost, and busyChanged() comes last, when isBusy() is already true for its
    // listeners.
    task_ = std::make_unique<BackgroundTask>(window_, title, label);
    connect(task_.get(), &BackgroundTask::ended, this, &SoundFileCommands::ended);
    // Queued: the task goes with its dialog, which is still sending the
    // signal.
    connect(task_.get(), &BackgroundTask::canceled, this, &SoundFileCommands::cancel, Qt::QueuedConnection);
    outcome_ = task_->run(std::move(work));
    emit busyChanged(true);
}

void SoundFileCommands::save(std::u16string morse, const SoundSettings& settings, const QString& suggestedName) {
    if (isBusy()) {
        return;
    }
    // Built in the order of kSaveTypes, because the dialog's answer comes back as an index that is
    // used on that table below.
    QList<FileType> types;
    for (const SaveType& type : kSaveTypes) {
        types.append({tr(type.filter), QString::fromLatin1(extensionFor(type.format).substr(1))});
    }
    const std::optional<SoundFileDialogs::SaveChoice> choice = dialogs_->askSaveFile(window_, types, suggestedName);
    if (!choice) {
        return;
    }
    std::filesystem::path file = pathOf(choice->fileName);
    // An extension that is recognised wins over the type chosen in the dialog: "cq.flac" is saved
    // as FLAC even with WAV chosen.
    std::optional<SoundFileFormat> format = formatForFileName(file);
    if (!format) {
        // The name does not say: the chosen type decides and adds its
        // extension, which may name a file the dialog did not ask about.
        format = kSaveTypes.at(static_cast<std::size_t>(choice->type)).format;
        // Appended, not replaced, so that a dot in the name survives: with WAV chosen, "lesson
        // 1.2" becomes "lesson 1.2.wav".
        file += std::string(extensionFor(*format));
        std::error_code ignored;
        // With an error code, exists() does not throw; if the check fails it returns false and no
        // question is asked.
        if (std::filesystem::exists(file, ignored) &&
            !dialogs_->confirm(window_, QMessageBox::Warning,
                               tr("“%1” already exists. Do you want to replace it?").arg(nameOf(file.filename())))) {
            return;
        }
    }

    // Made before the work starts, because its length decides the RF64 question and gives the
    // duration to report. Both are worked out before the sound is moved into the work.
    MorseSound sound(std::move(morse), settings, kSaveSampleRate);
    if (containerFor(*format, sound.totalSamples()) == SoundFileFormat::Rf64 &&
        !dialogs_->confirm(window_, QMessageBox::Information,
                           tr("This sound is longer than a WAV file can hold (4 GiB), so it will be saved as RF64, "
                              "a WAV format for large files that sox and ffmpeg read."))) {
        return;
    }
    const double seconds = static_cast<double>(sound.totalSamples()) / sound.sampleRate();
    start(tr("Saving Morse Sound"), tr("Saving “%1”…").arg(nameOf(file.filename())),
          [file, format = *format, sound = std::move(sound),
           saved = SavedSound{nameOf(file.filename()), seconds}](const BackgroundTask::Progress& progress) mutable {
              MorseSoundSource source(sound);
              // An error thrown here does not reach the window directly: it travels in the future,
              // and takeOutcome() rethrows it.
              if (saveSound(file, format, source, progress) == Completion::Cancelled) {
                  return Outcome();
              }
              return Outcome(saved);
          });
}

void SoundFileCommands::read(std::optional<double> listenAtHz) {
    if (isBusy()) {
        return;
    }
    const std::optional<QString> chosen = dialogs_->askOpenFile(
        window_,
        {{tr("Sound files (*.wav *.flac *.ogg *.oga *.mp3 *.rf64)"), u"sound"_s}, {tr("All files (*)"), u"all"_s}});
    if (chosen) {
        read(*chosen, listenAtHz);
    }
}

void SoundFileCommands::read(const QString& fileName, std::optional<double> listenAtHz) {
    if (isBusy()) {
        return;
    }
    const std::filesystem::path file = pathOf(fileName);
    // The reader is copied into the work, which may outlive this object after a cancel and so must
    // not use its members.
    start(tr("Reading Morse from Sound File"), tr("Reading Morse code from “%1”…").arg(nameOf(file.filename())),
          [file, fileName = nameOf(file), readMorse = readMorse_,
           listenAtHz](const BackgroundTask::Progress& progress) -> Outcome {
              std::optional<MorseFromFile> found = readMorse(file, listenAtHz, progress);
              if (!found) {
                  return {};
              }
              return ReadMorse{fileName, std::move(found->morse), found->endedEarly};
          });
}

void SoundFileCommands::cancel() {
    // The dialog's cancel arrives through the event queue, so the work may already be over by
    // then.
    if (!isBusy()) {
        return;
    }
    // The work holds copies of what it needs, and hands its outcome to a
    // future that is dropped here.
    task_.reset();
    outcome_ = {};
    emit busyChanged(false);
}

SoundFileCommands::Outcome SoundFileCommands::takeOutcome() {
    if (!isBusy()) {
        return {};
    }
    // This runs inside the task's own signal, so the task is deleted only
    // once that has returned.
    task_.release()->deleteLater();
    // Moved out before busyChanged(), whose listeners may start new work that fills outcome_
    // again. get() comes last because it may throw, and the busy state must be cleared by then.
    std::future<Outcome> outcome = std::move(outcome_);
    emit busyChanged(false);
    return outcome.get();
}

}  // namespace keytalk
