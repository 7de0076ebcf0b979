// The file commands of a build without libsndfile: everything else works,
// and asking to save or read a sound file says why it cannot.
#include <QCoreApplication>

#include "ui/messages.h"
#include "ui/sound_file_commands.h"

namespace keytalk {

namespace {

class NoSoundFiles final : public UserError {
public:
    NoSoundFiles()
        : UserError(QCoreApplication::translate("keytalk::SoundFileCommands",
                                                "This Keytalk was built without sound files, so it can neither save "
                                                "sound nor read Morse code from a sound file.")) {}
};

}  // namespace

SoundFileCommands::SoundFileCommands(QWidget& window, std::unique_ptr<SoundFileDialogs> dialogs,
                                     MorseFileReader readMorse)
    : window_(window), dialogs_(std::move(dialogs)), readMorse_(std::move(readMorse)) {}

SoundFileCommands::~SoundFileCommands() = default;

// By value as in the build that saves, which keeps the text it is given.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void SoundFileCommands::save(std::u16string /*morse*/, const SoundSettings& /*settings*/,
                             const QString& /*suggestedName*/) {
    throw NoSoundFiles();
}

void SoundFileCommands::read(std::optional<double> /*listenAtHz*/) { throw NoSoundFiles(); }

void SoundFileCommands::read(const QString& /*fileName*/, std::optional<double> /*listenAtHz*/) {
    throw NoSoundFiles();
}

void SoundFileCommands::cancel() {}

SoundFileCommands::Outcome SoundFileCommands::takeOutcome() { return {}; }

std::optional<MorseFromFile> readMorseFromFile(const std::filesystem::path& /*file*/, const ReadProgress& /*progress*/,
                                               std::optional<double> /*listenAtHz*/) {
    throw NoSoundFiles();
}

}  // namespace keytalk
