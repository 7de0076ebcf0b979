// A file that libsndfile reads or writes through its virtual I/O. Opening
// the file ourselves gives the same wide paths on Windows as elsewhere, an
// exclusive create for the temporary file of a save, and the system's own
// reason when a write fails: libsndfile's encoders drop some write errors
// (its MP3 encoder ignores them at close), so this stream remembers the
// first one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <sndfile.h>

#include "soundfile/sound_file_error.h"

namespace keytalk::detail {

class FileStream {
public:
    enum class Mode { Read, CreateNew };

    // Opens `path`; on failure returns nothing and says why in `error`.
    // CreateNew fails with errc::file_exists when the name is taken.
    static std::unique_ptr<FileStream> open(const std::filesystem::path& path, Mode mode, std::error_code& error);

    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The first read, write or seek that failed, or none.
    [[nodiscard]] std::error_code error() const noexcept { return error_; }

    // Writes out what is buffered, down to the disk when `sync` is set, and
    // closes; returns error() or the failure of this last step.
    std::error_code close(bool sync);

    // A libsndfile handle over this stream, which must outlive it; null on
    // failure, as sf_open gives.
    SNDFILE* openSndfile(int mode, SF_INFO& info);

private:
    explicit FileStream(std::FILE* file) : file_(file) {}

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

// Why `action` failed on `file`: the system's error when the stream has one,
// since libsndfile words the same failure vaguely or not at all; else
// libsndfile's `sndfileError`.
[[nodiscard]] SoundFileError failureOf(SoundFileError::Action action, const std::filesystem::path& file,
                                       const FileStream& stream, int sndfileError);

}  // namespace keytalk::detail
