// Why a sound file could not be saved or read, as kinds and numbers. The
// words for the user are the program's own, made from these, so that they
// can be translated. Needs nothing of libsndfile, so that a build without
// it can still word the error.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace keytalk {

class SoundFileError : public std::runtime_error {
public:
    enum class Action { Save, Read };

    enum class Reason {
        System,        // the system refused: systemError()
        Library,       // libsndfile refused: libraryError(), in its own words
        NotSoundFile,  // not a sound file that Keytalk reads
        SampleRate,    // read, but at a rate Morse code is not read at: sampleRate()
        NotAFile,      // a pipe, a device or a socket, which could block or never end: fileKind()
        DanglingLink,  // a link to nothing, saved to: linkTarget()
        ForeignLink,   // a link another user made in a shared folder, saved to
    };

    // What a NotAFile is instead.
    enum class FileKind { Pipe, Device, Socket, Other };

    static SoundFileError system(Action action, std::filesystem::path file, std::error_code error) {
        SoundFileError failure(action, Reason::System, std::move(file));
        failure.systemError_ = error;
        return failure;
    }

    // libsndfile words its errors in English only; `words` end without a
    // full stop.
    static SoundFileError library(Action action, std::filesystem::path file, int number, std::string words) {
        SoundFileError failure(action, Reason::Library, std::move(file));
        failure.libraryError_ = number;
        failure.libraryWords_ = std::move(words);
        return failure;
    }

    static SoundFileError notSoundFile(std::filesystem::path file) {
        return {Action::Read, Reason::NotSoundFile, std::move(file)};
    }

    static SoundFileError sampleRate(std::filesystem::path file, int rate) {
        SoundFileError failure(Action::Read, Reason::SampleRate, std::move(file));
        failure.sampleRate_ = rate;
        return failure;
    }

    static SoundFileError notAFile(Action action, std::filesystem::path file, FileKind kind) {
        SoundFileError failure(action, Reason::NotAFile, std::move(file));
        failure.fileKind_ = kind;
        return failure;
    }

    static SoundFileError danglingLink(std::filesystem::path file, std::filesystem::path target) {
        SoundFileError failure(Action::Save, Reason::DanglingLink, std::move(file));
        failure.linkTarget_ = std::move(target);
        return failure;
    }

    static SoundFileError foreignLink(std::filesystem::path file) {
        return {Action::Save, Reason::ForeignLink, std::move(file)};
    }

    [[nodiscard]] Action action() const noexcept { return action_; }
    [[nodiscard]] Reason reason() const noexcept { return reason_; }
    [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }
    [[nodiscard]] std::error_code systemError() const noexcept { return systemError_; }
    [[nodiscard]] int libraryError() const noexcept { return libraryError_; }
    [[nodiscard]] const std::string& libraryWords() const noexcept { return libraryWords_; }
    [[nodiscard]] int sampleRate() const noexcept { return sampleRate_; }
    [[nodiscard]] FileKind fileKind() const noexcept { return fileKind_; }
    // Where the link points, as it says.
    [[nodiscard]] const std::filesystem::path& linkTarget() const noexcept { return linkTarget_; }

private:
    // what() only names the error, for developers.
    SoundFileError(Action action, Reason reason, std::filesystem::path file)
        : std::runtime_error(action == Action::Save ? "could not save a sound file" : "could not read a sound file"),
          action_(action),
          reason_(reason),
          file_(std::move(file)) {}

    Action action_;
    Reason reason_;
    std::filesystem::path file_;
    std::error_code systemError_;
    int libraryError_ = 0;
    std::string libraryWords_;
    int sampleRate_ = 0;
    FileKind fileKind_ = FileKind::Other;
    std::filesystem::path linkTarget_;
};

}  // namespace keytalk
