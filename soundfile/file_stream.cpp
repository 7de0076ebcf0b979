/*
 * Lets libsndfile read and write through a C library stream, so that the system's own reason for a
 * failure is kept instead of being lost behind libsndfile's error number. Opening to read turns
 * away what is not a regular file before any data is read. libsndfile then calls back into the
 * static functions, which get the FileStream as their user pointer and share its FILE, its first
 * error and a note of the last operation. A writer should close the SNDFILE first, then flush to
 * disk and close, and check the errors those return; failureOf turns whichever error is known into
 * the exception to throw.
 */
#include "soundfile/file_stream.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace keytalk::detail {
namespace {

namespace fs = std::filesystem;

// Enough to make the many small writes of libsndfile's encoders cheap.
constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;

FileStream& streamOf(void* self) { return *static_cast<FileStream*>(self); }

// The type decides which exception is thrown: a fifo, device, socket or unknown type is reported
// as not a file and `error` goes unused, while none, regular and directory fall through to the
// system error.
[[noreturn]] void refuseToRead(const fs::path& file, fs::file_type type, std::error_code error) {
    if (const std::optional<SoundFileError::FileKind> kind = notAFileKind(type)) {
        throw SoundFileError::notAFile(SoundFileError::Action::Read, file, *kind);
    }
    throw SoundFileError::system(SoundFileError::Action::Read, file, error);
}

// The few calls the C library spells differently on Windows: wide paths,
// 64-bit offsets (long has 32 bits there), flushing to the disk and what a
// descriptor is.
#ifdef _WIN32
int seekFile(std::FILE* file, std::int64_t offset, int whence) { return _fseeki64(file, offset, whence); }
std::int64_t tellFile(std::FILE* file) { return _ftelli64(file); }
int syncFile(std::FILE* file) { return _commit(_fileno(file)); }

std::FILE* openFileToRead(const fs::path& file) {
    // Cleared so that lastError() cannot pick up a number left by some earlier call.
    errno = 0;
    std::FILE* opened = _wfopen(file.c_str(), L"rb");
    if (opened == nullptr) {
        refuseToRead(file, fs::file_type::none, lastError());
    }
    struct _stat64 info {};
    if (_fstat64(_fileno(opened), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(opened);
        const int format = info.st_mode & _S_IFMT;
        refuseToRead(file,
                     format == _S_IFIFO   ? fs::file_type::fifo
                     : format == _S_IFCHR ? fs::file_type::character
                                          : fs::file_type::unknown,
                     {});
    }
    return opened;
}
#else
int seekFile(std::FILE* file, std::int64_t offset, int whence) { return fseeko(file, offset, whence); }
std::int64_t tellFile(std::FILE* file) { return ftello(file); }
int syncFile(std::FILE* file) { return fsync(fileno(file)); }

fs::file_type typeOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return fs::file_type::regular;
    }
    if (S_ISDIR(mode)) {
        return fs::file_type::directory;
    }
    if (S_ISFIFO(mode)) {
        return fs::file_type::fifo;
    }
    if (S_ISCHR(mode)) {
        return fs::file_type::character;
    }
    if (S_ISBLK(mode)) {
        return fs::file_type::block;
    }
    if (S_ISSOCK(mode)) {
        return fs::file_type::socket;
    }
    return fs::file_type::unknown;
}

// Without O_NONBLOCK the open of a pipe waits for a writer, and that of
// some devices for a line; the descriptor is checked before anything reads.
std::FILE* openFileToRead(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // Taken before fs::status below, which makes system calls of its own and may change errno.
        const std::error_code error = lastError();
        // A socket cannot be opened at all, and says so only as "No such
        // device or address".
        std::error_code ignored;
        refuseToRead(file, error.value() == ENXIO ? fs::status(file, ignored).type() : fs::file_type::none, error);
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Opening a directory read-only succeeds, and so does fstat, so errno holds no reason; the
        // error has to be made by hand.
        const std::error_code error =
            S_ISDIR(info.st_mode) ? std::make_error_code(std::errc::is_a_directory) : lastError();
        ::close(descriptor);
        refuseToRead(file, typeOf(info.st_mode), error);
    }
    // A regular file never makes a read wait in vain; libsndfile gets the
    // ordinary, blocking kind.
    const int flags = fcntl(descriptor, F_GETFL);
    // Stays null if either fcntl or fdopen fails, so one branch handles all three. Until fdopen
    // succeeds the descriptor must be closed here; afterwards it belongs to the FILE.
    std::FILE* opened = nullptr;
    if (flags >= 0 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        opened = fdopen(descriptor, "rb");
    }
    if (opened == nullptr) {
        const std::error_code error = lastError();
        ::close(descriptor);
        refuseToRead(file, fs::file_type::regular, error);
    }
    return opened;
}
#endif

}  // namespace

std::optional<SoundFileError::FileKind> notAFileKind(fs::file_type type) noexcept {
    switch (type) {
    case fs::file_type::fifo:
        return SoundFileError::FileKind::Pipe;
    case fs::file_type::character:
    case fs::file_type::block:
        return SoundFileError::FileKind::Device;
    case fs::file_type::socket:
        return SoundFileError::FileKind::Socket;
    case fs::file_type::unknown:
        return SoundFileError::FileKind::Other;
    default:
        return std::nullopt;
    }
}

// Call it straight after the failing call, before anything else can change errno. With errno at 0
// the result is io_error, so a failure never turns into an error code that tests as success.
std::error_code lastError() {
    // The C library does not promise errno on every failure.
    const int number = errno;
    return number != 0 ? std::error_code(number, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

// setvbuf is only allowed before any other operation on the stream, so a file handed to adopt()
// must not have been read or written yet.
FileStream::FileStream(std::FILE* file) : file_(file) { std::setvbuf(file, nullptr, _IOFBF, kBufferBytes); }

std::unique_ptr<FileStream> FileStream::openToRead(const fs::path& file) {
    return std::unique_ptr<FileStream>(new FileStream(openFileToRead(file)));
}

std::unique_ptr<FileStream> FileStream::adopt(std::FILE* file) {
    return std::unique_ptr<FileStream>(new FileStream(file));
}

// The result of fclose is dropped here, so a writer that must know whether its last bytes arrived
// calls close() first.
FileStream::~FileStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// The order matters: fflush hands the buffered bytes to the system, and only then can the sync
// push them to the disk. An error recorded earlier by a callback is returned too, even when both
// steps succeed.
std::error_code FileStream::flushToDisk() {
    errno = 0;
    if (std::fflush(file_) != 0 || syncFile(file_) != 0) {
        fail();
    }
    return error_;
}

// Call it once, and use the stream for nothing afterwards: fclose gives up the FILE even when it
// fails, so the pointer is cleared either way and the destructor does not close it again.
std::error_code FileStream::close() {
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 && !error_) {
        error_ = lastError();
    }
    return error_;
}

// The callbacks must stand in the order of SF_VIRTUAL_IO's fields. `this` becomes their user
// pointer, so the FileStream has to outlive the SNDFILE, whose closing may still write the header.
SNDFILE* FileStream::openSndfile(int mode, SF_INFO& info) {
    SF_VIRTUAL_IO io{&FileStream::length, &FileStream::seek, &FileStream::read, &FileStream::write, &FileStream::tell};
    return sf_open_virtual(&io, mode, &info, this);
}

// The first error is kept, since later ones are often only its consequences.
void FileStream::fail() {
    if (!error_) {
        error_ = lastError();
    }
}

// C requires a repositioning between reading and writing on the same stream, in either direction;
// a seek by 0 satisfies that without moving. Read after Read, or anything after Seek, needs none.
void FileStream::switchTo(Last next) {
    if ((last_ == Last::Read && next == Last::Write) || (last_ == Last::Write && next == Last::Read)) {
        seekFile(file_, 0, SEEK_CUR);
    }
    last_ = next;
}

// Measures by seeking to the end and then returns to where the stream was, so libsndfile's
// position is undisturbed.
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
    // libsndfile expects the new position, not the 0 that the C seek returns.
    return tellFile(stream.file_);
}

sf_count_t FileStream::read(void* buffer, sf_count_t count, void* self) {
    FileStream& stream = streamOf(self);
    stream.switchTo(Last::Read);
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), stream.file_);
    // A short read without the error flag is just the end of the file. A short write, below, is
    // always a failure.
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
    // The stream's error comes first because libsndfile saw only a short count or -1 and cannot
    // tell why, for instance that the disk is full.
    if (stream.error()) {
        return SoundFileError::system(action, file, stream.error());
    }
    std::string words = sf_error_number(sndfileError);
    // Strips the trailing mix of full stops, spaces and line ends: "Bad header. \n" becomes "Bad
    // header".
    while (!words.empty() && (words.back() == '.' || words.back() == ' ' || words.back() == '\n')) {
        words.pop_back();
    }
    return SoundFileError::library(action, file, sndfileError, std::move(words));
}

}  // namespace keytalk::detail
