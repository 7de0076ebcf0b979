#include "soundfile/new_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace keytalk::detail {
namespace {

namespace fs = std::filesystem;
constexpr SoundFileError::Action kSave = SoundFileError::Action::Save;

// Names longer than this are shortened in the temporary name, which must
// stay within the file system's limit on a name.
constexpr std::size_t kTemporaryStemBytes = 64;
constexpr std::u8string_view kTemporaryLetters = u8"abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryRandomLetters = 6;
constexpr std::u8string_view kTemporarySuffix = u8".part";
constexpr int kTemporaryNameAttempts = 100;

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

// A hidden file of a save that nobody holds locked was left by a save that
// was killed; one that has not changed for this long cannot be one that a
// save has only just created and not yet locked.
constexpr std::chrono::seconds kStaleAfter = std::chrono::minutes(10);

[[noreturn]] void refuse(const fs::path& file, std::error_code error) {
    throw SoundFileError::system(kSave, file, error);
}

[[noreturn]] void refuse(const fs::path& file, std::errc error) { refuse(file, std::make_error_code(error)); }

fs::path folderOf(const fs::path& place) { return place.has_parent_path() ? place.parent_path() : fs::path("."); }

// The target's name, shortened to the start of a character.
std::u8string temporaryStemOf(const fs::path& place) {
    std::u8string stem = place.filename().u8string();
    if (stem.size() > kTemporaryStemBytes) {
        std::size_t cut = kTemporaryStemBytes;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    return stem;
}

// A hidden name beside the target that says what it belongs to:
// ".<name>.<six letters or digits>.part".
fs::path temporaryNameFor(const fs::path& place, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, kTemporaryLetters.size() - 1);
    std::u8string name = u8"." + temporaryStemOf(place) + u8".";
    for (std::size_t i = 0; i < kTemporaryRandomLetters; ++i) {
        name += kTemporaryLetters[pick(random)];
    }
    name += kTemporarySuffix;
    return folderOf(place) / fs::path(name);
}

bool isTemporaryNameOf(const fs::path& candidate, const std::u8string& stem) {
    const std::u8string name = candidate.filename().u8string();
    const std::size_t prefix = 1 + stem.size() + 1;
    if (name.size() != prefix + kTemporaryRandomLetters + kTemporarySuffix.size() ||
        name.compare(0, prefix, u8"." + stem + u8".") != 0 || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    for (std::size_t i = prefix; i < prefix + kTemporaryRandomLetters; ++i) {
        if (kTemporaryLetters.find(name[i]) == std::u8string_view::npos) {
            return false;
        }
    }
    return true;
}

#ifndef _WIN32

// The rule of Linux's protected_symlinks: in a folder that everyone may
// write to and only owners may delete from (/tmp, a shared drop folder),
// a link is followed only if this user or the folder's owner made it.
// Another user's link there could point anywhere this user may write.
bool isTrusted(const fs::path& link) {
    struct stat folder {};
    struct stat own {};
    if (stat(folderOf(link).c_str(), &folder) != 0 || lstat(link.c_str(), &own) != 0) {
        return true;  // the save itself will say what is wrong
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || own.st_uid == geteuid() || own.st_uid == folder.st_uid;
}

// In a folder that only owners may delete from, an old file that is
// neither this user's nor in this user's folder cannot be replaced, and
// the rename at the end would say so only after the whole sound.
bool mayReplace(const fs::path& place) {
    struct stat folder {};
    struct stat old {};
    if (stat(folderOf(place).c_str(), &folder) != 0 || stat(place.c_str(), &old) != 0 ||
        (folder.st_mode & S_ISVTX) == 0) {
        return true;
    }
    const uid_t self = geteuid();
    return self == 0 || old.st_uid == self || folder.st_uid == self;
}

void checkNameLength(const fs::path& file, const fs::path& place) {
    errno = 0;
    const long longest = pathconf(folderOf(place).c_str(), _PC_NAME_MAX);
    if (longest < 0 && errno != 0) {
        // The folder is missing, no folder, or closed to this user.
        refuse(file, lastError());
    }
    if (longest > 0 && place.filename().native().size() > static_cast<std::size_t>(longest)) {
        refuse(file, std::errc::filename_too_long);
    }
}

#else

// Links are rare on Windows and need a privilege to make; the rename at the
// end reports what these checks would.
bool isTrusted(const fs::path& /*link*/) { return true; }
bool mayReplace(const fs::path& /*place*/) { return true; }
void checkNameLength(const fs::path& /*file*/, const fs::path& /*place*/) {}

#endif

// Where a save of `file` goes. Saving through a link replaces the file it
// points to and keeps the link, as editing it in place would; a link to
// nothing is refused rather than replaced or written through, since the
// file dialog showed a name that does not exist, and its target may be any
// place at all.
fs::path placeFor(const fs::path& file) {
    fs::path place = file;
    for (int links = 0;; ++links) {
        std::error_code error;
        const fs::file_type type = fs::symlink_status(place, error).type();
        if (type != fs::file_type::symlink) {
            if (links > 0 && type == fs::file_type::not_found) {
                throw SoundFileError::danglingLink(file, place);
            }
            return place;
        }
        if (links == kMaxLinks) {
            refuse(file, std::errc::too_many_symbolic_link_levels);
        }
        if (!isTrusted(place)) {
            throw SoundFileError::foreignLink(file);
        }
        const fs::path target = fs::read_symlink(place, error);
        if (error) {
            refuse(file, error);
        }
        // Left for the system to resolve: ".." after a linked folder is not
        // what its text says.
        place = target.is_absolute() ? target : folderOf(place) / target;
    }
}

void checkPlace(const fs::path& file, const fs::path& place) {
    std::error_code error;
    const fs::file_type type = fs::status(place, error).type();
    if (type == fs::file_type::directory) {
        refuse(file, std::errc::is_a_directory);
    }
    // A pipe or a device would be replaced by a plain file.
    if (const std::optional<SoundFileError::FileKind> kind = notAFileKind(type)) {
        throw SoundFileError::notAFile(kSave, file, *kind);
    }
    checkNameLength(file, place);
    if (!mayReplace(place)) {
        refuse(file, std::errc::operation_not_permitted);
    }
}

#ifndef _WIN32

// What the new file is made with: an old file's permissions and group, so
// that it is never readable by more people than the file it replaces; for
// a new name, what the user's umask leaves of 0666.
struct Permissions {
    mode_t mode = 0666;
    std::optional<gid_t> group;
};

Permissions permissionsFor(const fs::path& place) {
    struct stat old {};
    if (stat(place.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        return {};
    }
    return {old.st_mode & 0777, old.st_gid};
}

// Given at once, before a byte is written. Where this user may not give the
// old group, the group gets no permissions rather than those of another.
void applyPermissions(int descriptor, const Permissions& permissions) {
    if (!permissions.group) {
        return;
    }
    mode_t mode = permissions.mode;
    struct stat now {};
    if (fstat(descriptor, &now) == 0 && now.st_gid != *permissions.group &&
        fchown(descriptor, static_cast<uid_t>(-1), *permissions.group) != 0) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    // Failing, the file keeps what the umask left, which is never wider.
    (void)fchmod(descriptor, mode);
}

// Without a stream the descriptor is closed and the error returned.
std::unique_ptr<FileStream> streamOver(int descriptor, std::error_code& error) {
    std::FILE* file = fdopen(descriptor, "w+b");
    if (file == nullptr) {
        error = lastError();
        ::close(descriptor);
        return nullptr;
    }
    return FileStream::adopt(file);
}

void removeIfStale(const fs::path& candidate) {
    const int descriptor = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    struct stat info {};
    const bool stale = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                       std::time(nullptr) - info.st_mtime > kStaleAfter.count() &&
                       flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    if (stale) {
        ::unlink(candidate.c_str());
    }
    ::close(descriptor);
}

#else

struct Permissions {};

Permissions permissionsFor(const fs::path& /*place*/) { return {}; }

// A file that a save still writes is open without leave to delete it, so
// Windows refuses to remove it.
void removeIfStale(const fs::path& candidate) {
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(candidate, error);
    if (!error && fs::is_regular_file(fs::symlink_status(candidate, error)) &&
        written < fs::file_time_type::clock::now() - kStaleAfter) {
        fs::remove(candidate, error);
    }
}

#endif

// Only files named for this target are touched: other names in the folder
// may be anyone's.
void removeStaleTemporaries(const fs::path& place) {
    const std::u8string stem = temporaryStemOf(place);
    std::error_code error;
    for (fs::directory_iterator entry(folderOf(place), error), end; !error && entry != end; entry.increment(error)) {
        if (isTemporaryNameOf(entry->path(), stem)) {
            removeIfStale(entry->path());
        }
    }
}

// The portable kind: a hidden file beside the target, renamed over it once
// complete, and removed unless it was.
class NamedFile final : public NewFile {
public:
    static std::unique_ptr<NewFile> create(const fs::path& place, const Permissions& permissions,
                                           std::error_code& error) {
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            fs::path path = temporaryNameFor(place, random);
            std::unique_ptr<FileStream> stream = createExclusive(path, permissions, error);
            if (stream) {
                return std::unique_ptr<NewFile>(new NamedFile(place, std::move(stream), std::move(path)));
            }
            if (error != std::errc::file_exists) {
                break;
            }
        }
        return nullptr;
    }

    ~NamedFile() override {
        stream_.reset();
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    std::error_code commit() override {
        std::error_code error = stream_->flushToDisk();
        const std::error_code closed = stream_->close();
        if (error || closed) {
            return error ? error : closed;
        }
        fs::rename(path_, place_, error);
        if (!error) {
            path_.clear();
        }
        return error;
    }

private:
    NamedFile(fs::path place, std::unique_ptr<FileStream> stream, fs::path path)
        : NewFile(std::move(place), std::move(stream)), path_(std::move(path)) {}

    // Fails with errc::file_exists when the name is taken.
    static std::unique_ptr<FileStream> createExclusive(const fs::path& path, const Permissions& permissions,
                                                       std::error_code& error) {
#ifdef _WIN32
        (void)permissions;
        errno = 0;
        std::FILE* file = _wfopen(path.c_str(), L"wb+x");
        if (file == nullptr) {
            error = lastError();
            return nullptr;
        }
        return FileStream::adopt(file);
#else
        const int descriptor =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions.mode);
        if (descriptor < 0) {
            error = lastError();
            return nullptr;
        }
        applyPermissions(descriptor, permissions);
        // Held until the file is closed, or its writer dies: a later save
        // tells a live one from one that was left.
        (void)flock(descriptor, LOCK_EX | LOCK_NB);
        return streamOver(descriptor, error);
#endif
    }

    fs::path path_;  // empty once renamed into place
};

#if defined(__linux__) && defined(O_TMPFILE)

// Errors that say the file system cannot make a file without a name, or
// the kernel does not know how; anything else is the folder's own fault.
bool unnamedFilesUnsupported(int number) { return number == EOPNOTSUPP || number == EISDIR || number == EINVAL; }

// Linux's kind: a file without a name in the target's folder, given a
// temporary name once complete and renamed over the target, since a link
// cannot replace a file. Only the moment between the two leaves a name.
class UnnamedFile final : public NewFile {
public:
    // Nothing, and no error, where this folder cannot have one.
    static std::unique_ptr<NewFile> create(const fs::path& place, const Permissions& permissions,
                                           std::error_code& error) {
        const int descriptor = ::open(folderOf(place).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, permissions.mode);
        if (descriptor < 0) {
            const int number = errno;
            if (!unnamedFilesUnsupported(number)) {
                error = std::error_code(number, std::generic_category());
            }
            return nullptr;
        }
        // The name is given through /proc: linkat with AT_EMPTY_PATH would
        // need a privilege (CAP_DAC_READ_SEARCH).
        std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        if (access(self.c_str(), F_OK) != 0) {
            ::close(descriptor);
            return nullptr;
        }
        applyPermissions(descriptor, permissions);
        // Locked like a named one, for the moment it has a temporary name.
        (void)flock(descriptor, LOCK_EX | LOCK_NB);
        std::unique_ptr<FileStream> stream = streamOver(descriptor, error);
        if (!stream) {
            return nullptr;
        }
        return std::unique_ptr<NewFile>(new UnnamedFile(place, std::move(stream), std::move(self)));
    }

    std::error_code commit() override {
        if (std::error_code error = stream_->flushToDisk()) {
            return error;
        }
        std::mt19937 random(std::random_device{}());
        fs::path name;
        for (int attempt = 0;; ++attempt) {
            name = temporaryNameFor(place_, random);
            if (linkat(AT_FDCWD, self_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                break;
            }
            if (errno != EEXIST || attempt + 1 == kTemporaryNameAttempts) {
                return lastError();
            }
        }
        std::error_code error = stream_->close();
        if (!error) {
            fs::rename(name, place_, error);
        }
        if (error) {
            std::error_code ignored;
            fs::remove(name, ignored);
        }
        return error;
    }

private:
    UnnamedFile(fs::path place, std::unique_ptr<FileStream> stream, std::string self)
        : NewFile(std::move(place), std::move(stream)), self_(std::move(self)) {}

    std::string self_;  // the file's entry in /proc
};

#endif

}  // namespace

NewFile::NewFile(fs::path place, std::unique_ptr<FileStream> stream)
    : place_(std::move(place)), stream_(std::move(stream)) {}

NewFile::~NewFile() = default;

std::unique_ptr<NewFile> NewFile::replacing(const fs::path& file) {
    const fs::path place = placeFor(file);
    checkPlace(file, place);
    const Permissions permissions = permissionsFor(place);
    std::error_code error;
#if defined(__linux__) && defined(O_TMPFILE)
    if (std::unique_ptr<NewFile> unnamed = UnnamedFile::create(place, permissions, error)) {
        removeStaleTemporaries(place);
        return unnamed;
    }
    if (error) {
        refuse(file, error);
    }
#endif
    removeStaleTemporaries(place);
    std::unique_ptr<NewFile> named = NamedFile::create(place, permissions, error);
    if (!named) {
        refuse(file, error);
    }
    return named;
}

}  // namespace keytalk::detail
