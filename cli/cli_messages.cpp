/*
 * Turns an exception into the sentence the user reads, by trying its dynamic type against one
 * class after another and falling back to its what() text. A failure wrapped with a line number is
 * unwrapped first and its cause goes through the same function, so a cause reads the same with or
 * without a line. Some classes carry a finished sentence in what(), which passes through as it is;
 * the others are worded and translated here.
 */
#include "cli/cli_messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "morse/morse_codec.h"
#include "ui/sound_output.h"
#ifdef KEYTALK_HAS_SOUND_FILES
#include "soundfile/sound_file.h"
#endif

namespace keytalk {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("keytalk-cli", text); }

QString nameOf(const std::filesystem::path& file) { return QDir::toNativeSeparators(QFileInfo(file).filePath()); }

}  // namespace

QString describe(const std::exception& error) {
    if (const auto* line = dynamic_cast<const InputLineError*>(&error)) {
        try {
            // With no exception nested this does nothing, and the error falls through to the last
            // sentence with its own what().
            std::rethrow_if_nested(error);
        } catch (const std::exception& cause) {
            return tr("Line %1: %2").arg(QString::number(line->line()), describe(cause));
        }
    }
    if (dynamic_cast<const UsageError*>(&error) != nullptr ||
        dynamic_cast<const ConversionOverflow*>(&error) != nullptr ||
        dynamic_cast<const SoundError*>(&error) != nullptr) {
        return QString::fromUtf8(error.what());
    }
    if (dynamic_cast<const NothingToSound*>(&error) != nullptr) {
        return tr("There is no Morse code to play.");
    }
    if (const auto* notFound = dynamic_cast<const NoMorseFound*>(&error)) {
        return tr("No Morse code was found in “%1”.").arg(nameOf(notFound->file()));
    }
    if (dynamic_cast<const OutputError*>(&error) != nullptr) {
        return tr("Could not write to standard output.");
    }
    if (dynamic_cast<const NoSoundFiles*>(&error) != nullptr) {
        return tr(
            "This Keytalk was built without sound files, so it can neither save sound nor read Morse code "
            "from a sound file.");
    }
#ifdef KEYTALK_HAS_SOUND_FILES
    if (const auto* fileError = dynamic_cast<const SoundFileError*>(&error)) {
        const QString file = nameOf(fileError->file());
        const QString reason = QString::fromStdString(fileError->reason());
        return fileError->action() == SoundFileError::Action::Save ? tr("Could not save “%1”: %2.").arg(file, reason)
                                                                   : tr("Could not read “%1”: %2.").arg(file, reason);
    }
#endif
    return tr("The command could not be completed (%1).").arg(QString::fromUtf8(error.what()));
}

}  // namespace keytalk
