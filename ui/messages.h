// The user's words for what went wrong, and for the numbers they hold, with
// Qt Core alone, so that the window and a program without one word every
// error the same. The core reports kinds and numbers; the words are made
// here, through Qt's translation.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <exception>
#include <stdexcept>

namespace keytalk {

class ConversionOverflow;
class SoundFileError;
struct FramesRead;

// An error that carries the user's words for itself: what the window, or a
// program of its own, throws. what() holds the same words in UTF-8.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

    [[nodiscard]] const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

class Messages {
    Q_DECLARE_TR_FUNCTIONS(keytalk::Messages)

public:
    // What to tell the user about `error`: a UserError's own words, the
    // words for an error of the core, or for anything else a sentence
    // around what it says.
    [[nodiscard]] static QString describe(const std::exception& error);

    [[nodiscard]] static QString conversionOverflow(const ConversionOverflow& error);
    [[nodiscard]] static QString soundFile(const SoundFileError& error);

    // That the sound file `file` ended before its header said, how much of
    // it was read, and, unless `morseFound`, that the part held no Morse.
    [[nodiscard]] static QString endedEarly(const QString& file, const FramesRead& read, bool morseFound);

    // A length of time as the messages write it: 45 s, 2 min 30 s, 1 h 0 min 5 s.
    [[nodiscard]] static QString duration(std::uint64_t seconds);

    // A count as the messages write it: 40,000.
    [[nodiscard]] static QString number(std::uint64_t value);
    // How long a sound lasts, as a message says it: "0.4 s", "42 s",
    // "2 min 5 s", "3 h 20 min".
    [[nodiscard]] static QString soundLength(double seconds);
};

}  // namespace keytalk
