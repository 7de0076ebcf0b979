#include "soundfile/file_stream.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace keytalk::detail {
namespace {

// The few calls the C library spells differently on Windows: wide paths,
// 64-bit offsets (long has 32 bits there) and flushing to the disk.
#ifdef _WIN32
std::FILE* openFile(const std::filesystem::path& path, FileStream::Mode mode) {
    return _wfopen(path.c_str(), mode == FileStream::Mode::Read ? L"rb" : L"wb+x");
}
int seekFile(std::FILE* file, std::int64_t offset, int whence) { return _fseeki64(file, offset, whence); }
std::int64_t tellFile(std::FILE* file) { return _ftelli64(file); }
int syncFile(std::FILE* file) { return _commit(_fileno(file)); }
#else
std::FILE* openFile(const std::filesystem::path& path, FileStream::Mode mode) {
    // "x" creates the file or fails if the name exists.
    return std::fopen(path.c_str(), mode == FileStream::Mode::Read ? "rb" : "wb+x");
}
int seekFile(std::FILE* file, std::int64_t offset, int whence) { return fseeko(file, offset, whence); }
std::int64_t tellFile(std::FILE* file) { return ftello(file); }
int syncFile(std::FILE* file) { return fsync(fileno(file)); }
#endif

// Enough to make the many small writes of libsndfile's encoders cheap.
constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;

std::error_code lastError() {
    // The C library does not promise errno on every failure; an unexplained
    // one still has to fail the save.
    const int number = errno;
    return number != 0 ? std::error_code(number, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

FileStream& streamOf(void* self) { return *static_cast<FileStream*>(self); }

}  // namespace

std::unique_ptr<FileStream> FileStream::open(const std::filesystem::path& path, Mode mode, std::error_code& error) {
    errno = 0;
    std::FILE* file = openFile(path, mode);
    if (file == nullptr) {
        error = lastError();
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IOFBF, kBufferBytes);
    error.clear();
    return std::unique_ptr<FileStream>(new FileStream(file));
}

FileStream::~FileStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::error_code FileStream::close(bool sync) {
    errno = 0;
    if (std::fflush(file_) != 0 || (sync && syncFile(file_) != 0)) {
        fail();
    }
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 && !error_) {
        error_ = lastError();
    }
    return error_;
}

SNDFILE* FileStream::openSndfile(int mode, SF_INFO& info) {
    SF_VIRTUAL_IO io{&FileStream::length, &FileStream::seek, &FileStream::read, &FileStream::write, &FileStream::tell};
    return sf_open_virtual(&io, mode, &info, this);
}

void FileStream::fail() {
    if (!error_) {
        error_ = lastError();
    }
}

void FileStream::switchTo(Last next) {
    if ((last_ == Last::Read && next == Last::Write) || (last_ == Last::Write && next == Last::Read)) {
        seekFile(file_, 0, SEEK_CUR);
    }
    last_ = next;
}

sf_count_t FileStream::length(void* self) {
    FileStream& stream = streamOf(self);
    errno = 0;
    const std::int64_t at = tellFile(stream.file_);
    if (at < 0 || seekFile(stream.file_, 0, SEEK_END) != 0) {
        stream.fail();
        return -1;
    }
    const std::int64_t end = tellFile(stream.file_);
    if (seekFile(stream.file_, at, SEEK_SET) != 0) {
        stream.fail();
        return -1;
    }
    stream.last_ = Last::Seek;
    return end;
}

sf_count_t FileStream::seek(sf_count_t offset, int whence, void* self) {
    FileStream& stream = streamOf(self);
    errno = 0;
    if (seekFile(stream.file_, offset, whence) != 0) {
        stream.fail();
        return -1;
    }
    stream.last_ = Last::Seek;
    return tellFile(stream.file_);
}

sf_count_t FileStream::read(void* buffer, sf_count_t count, void* self) {
    FileStream& stream = streamOf(self);
    stream.switchTo(Last::Read);
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), stream.file_);
    if (got < static_cast<std::size_t>(count) && std::ferror(stream.file_) != 0) {
        stream.fail();
    }
    return static_cast<sf_count_t>(got);
}

sf_count_t FileStream::write(const void* buffer, sf_count_t count, void* self) {
    FileStream& stream = streamOf(self);
    stream.switchTo(Last::Write);
    errno = 0;
    const std::size_t put = std::fwrite(buffer, 1, static_cast<std::size_t>(count), stream.file_);
    if (put < static_cast<std::size_t>(count)) {
        stream.fail();
    }
    return static_cast<sf_count_t>(put);
}

sf_count_t FileStream::tell(void* self) { return tellFile(streamOf(self).file_); }

SoundFileError failureOf(SoundFileError::Action action, const std::filesystem::path& file, const FileStream& stream,
                         int sndfileError) {
    if (stream.error()) {
        return SoundFileError::system(action, file, stream.error());
    }
    std::string words = sf_error_number(sndfileError);
    while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\n')) {
        words.pop_back();
    }
    return SoundFileError::library(action, file, sndfileError, std::move(words));
}

}  // namespace keytalk::detail
