/*
 * Turns errors and numbers into sentences for the user. An exception enters through describe(),
 * which picks the wording by the error's dynamic type; a sound file error passes on through
 * soundFile() to reasonOf(), and from there to kindOf() when the path is not a regular file.
 * Counts and whole-second lengths are written by number(), so digits are grouped alike across the
 * messages. The functions keep no state between calls and can be called in any order.
 */
#include "ui/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <filesystem>

#include "decoder/morse_decoder.h"
#include "morse/morse_codec.h"
#include "soundfile/sound_file_error.h"
#include "ui/sound_file_reading.h"

namespace keytalk {

namespace {

// The path stays as it was given: a relative one is not made absolute, and the folders in front of
// the file name are kept.
QString nativeName(const std::filesystem::path& file) { return QDir::toNativeSeparators(QFileInfo(file).filePath()); }

QString kindOf(SoundFileError::FileKind kind) {
    switch (kind) {
    case SoundFileError::FileKind::Pipe:
        return Messages::tr("It is a named pipe, not a file");
    case SoundFileError::FileKind::Device:
        return Messages::tr("It is a device, not a file");
    case SoundFileError::FileKind::Socket:
        return Messages::tr("It is a socket, not a file");
    case SoundFileError::FileKind::Other:
        // Other shares the general sentence after the switch with any value that matches no case.
        break;
    }
    return Messages::tr("It is not a regular file");
}

// The reason alone, without the file: "No space left on device".
QString reasonOf(const SoundFileError& error) {
    switch (error.reason()) {
    case SoundFileError::Reason::System:
        // The C library's own words, in the user's language where it has it.
        return QString::fromLocal8Bit(error.systemError().message());
    case SoundFileError::Reason::Library:
        return QString::fromStdString(error.libraryWords());
    case SoundFileError::Reason::NotSoundFile:
        return Messages::tr("Not a sound file Keytalk can read");
    case SoundFileError::Reason::SampleRate:
        return Messages::tr("Its sample rate of %1 Hz is outside the %2 to %3 Hz that Keytalk reads Morse code at")
            .arg(Messages::number(static_cast<std::uint64_t>(error.sampleRate())),
                 Messages::number(kMinDecoderSampleRate), Messages::number(kMaxDecoderSampleRate));
    case SoundFileError::Reason::NotAFile:
        return kindOf(error.fileKind());
    case SoundFileError::Reason::DanglingLink:
        return Messages::tr("It is a link to “%1”, which does not exist").arg(nativeName(error.linkTarget()));
    case SoundFileError::Reason::ForeignLink:
        return Messages::tr("It is a link that another user made in a shared folder, which Keytalk does not follow");
    }
    // Reached only when the reason matches none of the cases above; the exception's own text then
    // stands in, read as UTF-8.
    return QString::fromUtf8(error.what());
}

}  // namespace

// The dynamic casts need the error's real type, so a handler has to catch by reference: a copy
// sliced to std::exception would end up at the last, general sentence.
QString Messages::describe(const std::exception& error) {
    if (const auto* own = dynamic_cast<const UserError*>(&error)) {
        return own->message();
    }
    // The core's errors, which cannot word themselves without Qt.
    if (const auto* overflow = dynamic_cast<const ConversionOverflow*>(&error)) {
        return conversionOverflow(*overflow);
    }
    if (const auto* file = dynamic_cast<const SoundFileError*>(&error)) {
        return soundFile(*file);
    }
    return tr("The command could not be completed (%1).").arg(QString::fromUtf8(error.what()));
}

QString Messages::conversionOverflow(const ConversionOverflow& error) {
    const QString size = number(error.size());
    const QString limit = number(error.limit());
    if (error.input() == ConversionOverflow::Input::Text) {
        return tr("The text is %1 characters long; at most %2 characters can be converted to Morse code at once.")
            .arg(size, limit);
    }
    // A user knows a text by its characters, and sees Keytalk's own Morse
    // code spend three spaces on each of them: groups counted at every space
    // make sense only beside those numbers.
    const QString letters = number((error.limit() - 1) / kGroupTerminator.size() / 100 * 100);
    const QString opening =
        tr("This Morse code is too long to convert at once: Keytalk reads up to %1 groups, counting one at every "
           "space, which is the Morse code that “Text -> Morse” writes for about %2 characters of text.")
            .arg(limit, letters);
    // The number of characters is named only where the error carries it; otherwise the sentence
    // gives the groups alone.
    const QString closing = error.textLength()
                                ? tr("This one has %1 groups, for %2 characters of text. Convert it in parts.")
                                      .arg(size, number(*error.textLength()))
                                : tr("This one has %1 groups. Convert it in parts.").arg(size);
    return opening + u' ' + closing;
}

QString Messages::soundFile(const SoundFileError& error) {
    const QString file = nativeName(error.file());
    // Both strings go in through one arg() call, which substitutes in a single pass. Chained calls
    // would replace a “%2” that happens to stand in the file's name.
    return error.action() == SoundFileError::Action::Save ? tr("Could not save “%1”: %2.").arg(file, reasonOf(error))
                                                          : tr("Could not read “%1”: %2.").arg(file, reasonOf(error));
}

// Reading stops at the end of what the file holds, so that part is rounded
// down, and the length the file states up: the two never look the same.
QString Messages::endedEarly(const QString& file, const FramesRead& read, bool morseFound) {
    const auto rate = static_cast<std::uint64_t>(read.sampleRate);
    // A rate of zero would divide by zero, so the length then reads 0 s.
    const QString done = duration(rate > 0 ? read.frames / rate : 0);
    // Zero stated frames means there is no total to compare with, so these sentences leave it out.
    if (read.framesStated == 0) {
        return morseFound ? tr("“%1” ended early: only %2 could be read.").arg(file, done)
                          : tr("“%1” ended early: only %2 could be read, and no Morse code was found in that part.")
                                .arg(file, done);
    }
    // Adding rate - 1 before dividing rounds up. At 8,000 Hz, 79,999 frames read of 80,000 stated
    // give 9 s of 10 s.
    const QString whole = duration(rate > 0 ? (read.framesStated + rate - 1) / rate : 0);
    return morseFound
               ? tr("“%1” ended early: only %2 of its %3 could be read.").arg(file, done, whole)
               : tr("“%1” ended early: only %2 of its %3 could be read, and no Morse code was found in that part.")
                     .arg(file, done, whole);
}

QString Messages::duration(std::uint64_t seconds) {
    const std::uint64_t hours = seconds / 3600;
    // Minutes left over after the full hours: 3,605 seconds are 60 minutes, 60 % 60 is 0, and the
    // result reads 1 h 0 min 5 s.
    const std::uint64_t minutes = seconds / 60 % 60;
    const std::uint64_t rest = seconds % 60;
    if (hours > 0) {
        return tr("%1 h %2 min %3 s").arg(number(hours), number(minutes), number(rest));
    }
    if (minutes > 0) {
        return tr("%1 min %2 s").arg(number(minutes), number(rest));
    }
    return tr("%1 s").arg(number(rest));
}

QString Messages::soundLength(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, becomes 0 along with the
    // negative values.
    if (!(seconds >= 0)) {
        seconds = 0;
    }
    // Fractions only where they tell a short sound from another.
    if (seconds < 9.95) {
        // Under 0.095 a second decimal is kept: 0.04 would otherwise read 0.0 s.
        const int decimals = seconds < 0.095 ? 2 : 1;
        return tr("%1 s").arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(seconds, 'f', decimals));
    }
    // Rounding comes before the choice of units, so 59.6 becomes 60 and reads 1 min 0 s, not 60 s.
    const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
    if (whole < 60) {
        return tr("%1 s").arg(number(whole));
    }
    if (whole < 3600) {
        return tr("%1 min %2 s").arg(number(whole / 60), number(whole % 60));
    }
    // Rounded again from the unrounded seconds, since rounding twice can go a minute too far:
    // 5,369.5 s is 89 minutes, but 5,370 / 60 is 89.5 and would give 90.
    const auto minutes = static_cast<std::uint64_t>(std::llround(seconds / 60));
    return tr("%1 h %2 min").arg(number(minutes / 60), number(minutes % 60));
}

// In English whatever the machine's locale, like the words around it.
QString Messages::number(std::uint64_t value) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qulonglong>(value));
}

}  // namespace keytalk
