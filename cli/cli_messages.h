// What keytalk-cli says when a command fails, in the window's words for the
// same failures, and the failures of its own that it words.
#pragma once

#include <QString>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace keytalk {

// The command line asks for something keytalk-cli does not do; what()
// says what, in UTF-8.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Input with no dot or dash to sound.
class NothingToSound : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "nothing to sound"; }
};

// A sound file with no Morse code in it.
class NoMorseFound : public std::exception {
public:
    explicit NoMorseFound(std::filesystem::path file) : file_(std::move(file)) {}
    [[nodiscard]] const char* what() const noexcept override { return "no Morse code found"; }
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

private:
    std::filesystem::path file_;
};

// Thrown, with the failure nested, when a line of the input fails.
class InputLineError : public std::exception {
public:
    explicit InputLineError(std::size_t line) : line_(line) {}
    [[nodiscard]] const char* what() const noexcept override { return "a line of the input failed"; }
    [[nodiscard]] std::size_t line() const noexcept { return line_; }

private:
    std::size_t line_;
};

// Standard output could not take what was written to it.
class OutputError : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "standard output failed"; }
};

// This build has no sound files.
class NoSoundFiles : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "built without sound files"; }
};

// The one place the sentences for failures are made.
[[nodiscard]] QString describe(const std::exception& error);

}  // namespace keytalk
