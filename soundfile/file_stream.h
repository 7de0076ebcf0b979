// A file that libsndfile reads or writes through its virtual I/O. Opening
// the file ourselves gives the same wide paths on Windows as elsewhere, a
// refusal of anything but a regular file when reading, and the system's own
// reason when a write fails: libsndfile's encoders drop some write errors
// (its MP3 encoder ignores them at close), so this stream remembers the
// first one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <sndfile.h>

#include "soundfile/sound_file_error.h"

namespace keytalk::detail {

class FileStream {
public:
    // Opens `file` to read. Only a regular file is read: a pipe, a device or
    // a socket could hold the open or a read for ever, or never end, and is
    // refused before anything waits on it. Throws SoundFileError.
    static std::unique_ptr<FileStream> openToRead(const std::filesystem::path& file);

    // Takes over `file`, open to write and read.
    static std::unique_ptr<FileStream> adopt(std::FILE* file);

    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The first read, write or seek that failed, or none.
    [[nodiscard]] std::error_code error() const noexcept { return error_; }

    // Writes out what is buffered, down to the disk; returns error() or the
    // failure of this step.
    std::error_code flushToDisk();

    // Closes; returns error() or the failure of closing.
    std::error_code close();

    // For the platform's calls on the file; null once closed.
    [[nodiscard]] std::FILE* file() const noexcept { return file_; }

    // A libsndfile handle over this stream, which must outlive it; null on
    // failure, as sf_open gives.
    SNDFILE* openSndfile(int mode, SF_INFO& info);

private:
    explicit FileStream(std::FILE* file);

    void fail();
    // C streams need a seek between reading and writing.
    enum class Last { Seek, Read, Write };
    void switchTo(Last next);

    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* buffer, sf_count_t count, void* self);
    static sf_count_t write(const void* buffer, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    std::FILE* file_;
    std::error_code error_;
    Last last_ = Last::Seek;
};

// What a file of `type` is when it is none of a regular file, a folder, a
// link or nothing at all: something Keytalk neither reads nor replaces.
[[nodiscard]] std::optional<SoundFileError::FileKind> notAFileKind(std::filesystem::file_type type) noexcept;

// The system's reason for the last failure of a C library call; an
// unexplained one still has to fail.
[[nodiscard]] std::error_code lastError();

// Why `action` failed on `file`: the system's error when the stream has one,
// since libsndfile words the same failure vaguely or not at all; else
// libsndfile's `sndfileError`.
[[nodiscard]] SoundFileError failureOf(SoundFileError::Action action, const std::filesystem::path& file,
                                       const FileStream& stream, int sndfileError);

}  // namespace keytalk::detail
