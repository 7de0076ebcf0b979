// The file a save writes, which takes the target's name only once it is
// complete, as QSaveFile does: an old file of that name is replaced whole
// or not at all.
//
// On Linux the new file has no name while it is written (O_TMPFILE), so a
// save that is killed leaves nothing behind. Elsewhere, and where the file
// system cannot make such a file, it is a hidden file beside the target,
// ".NAME.xxxxxx.part", with the target's permissions from the start and
// locked while it is written; the ones that killed saves left are removed
// by the next save of that name.
#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

#include "soundfile/file_stream.h"

namespace keytalk::detail {

class NewFile {
public:
    // Checks, before anything is written, that `file` can be saved: what
    // the name is now (a link is followed where it can be trusted, and one
    // to nothing is refused), the folder, the length of the name and the
    // permission to replace what is there. Then opens the new file beside
    // what it will replace. Throws SoundFileError, naming `file`.
    static std::unique_ptr<NewFile> replacing(const std::filesystem::path& file);

    // Discards the file unless it took its place.
    virtual ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    [[nodiscard]] FileStream& stream() { return *stream_; }

    // Writes the file down to the disk and puts it in the target's place.
    virtual std::error_code commit() = 0;

protected:
    NewFile(std::filesystem::path place, std::unique_ptr<FileStream> stream);

    // What the new file replaces, links resolved.
    std::filesystem::path place_;
    std::unique_ptr<FileStream> stream_;
};

}  // namespace keytalk::detail
