// Folders, files and sample sources for the sound file tests. POSIX only:
// the failure tests fork a child to limit it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include "soundfile/sound_file.h"

namespace keytalk::testing {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with all it holds afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        for (;;) {
            path_ = fs::temp_directory_path() / ("keytalk-soundfile-" + std::to_string(random()));
            if (fs::create_directory(path_)) {
                break;
            }
        }
    }

    ~TempFolder() {
        // A test may have made the folder read-only.
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const fs::path& path() const noexcept { return path_; }
    [[nodiscard]] fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("could not write " + file.string());
    }
}

// The names in a folder, sorted, separated by spaces.
inline std::string namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : " ") + name;
    }
    return joined;
}

inline constexpr double kToneHz = 700;
inline constexpr double kToneAmplitude = 0.8;

inline float sineAt(std::uint64_t sample, int rate) {
    const double phase = 2 * std::numbers::pi * kToneHz * static_cast<double>(sample) / rate;
    return static_cast<float>(kToneAmplitude * std::sin(phase));
}

// A steady tone of a known length, whose samples a test can recompute.
class SineSource : public SoundFileSource {
public:
    explicit SineSource(std::uint64_t samples, int rate = kSaveSampleRate) : total_(samples), rate_(rate) {}

    [[nodiscard]] int sampleRate() const override { return rate_; }
    [[nodiscard]] std::uint64_t totalSamples() const override { return total_ - position_; }
    std::size_t render(std::span<float> out) override {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), total_ - position_));
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = sineAt(position_ + i, rate_);
        }
        position_ += count;
        return count;
    }

private:
    std::uint64_t total_;
    std::uint64_t position_ = 0;
    int rate_;
};

// Gives its first samples, then fails as a generator might.
class BreakingSource : public SineSource {
public:
    BreakingSource(std::uint64_t samples, std::uint64_t breakAt) : SineSource(samples), breakAt_(breakAt) {}

    std::size_t render(std::span<float> out) override {
        if (given_ >= breakAt_) {
            throw std::runtime_error("the source broke");
        }
        const std::size_t count = SineSource::render(out);
        given_ += count;
        return count;
    }

private:
    std::uint64_t breakAt_;
    std::uint64_t given_ = 0;
};

// What `error` reports, in one line a test can compare: the action, the
// file, and the reason with its number.
inline std::string reportOf(const SoundFileError& error) {
    std::string report = error.action() == SoundFileError::Action::Save ? "save " : "read ";
    report += error.file().string() + ": ";
    switch (error.reason()) {
    case SoundFileError::Reason::System:
        return report + "errno " + std::to_string(error.systemError().value());
    case SoundFileError::Reason::Library:
        return report + "libsndfile " + std::to_string(error.libraryError()) + " (" + error.libraryWords() + ")";
    case SoundFileError::Reason::NotSoundFile:
        return report + "not a sound file";
    case SoundFileError::Reason::SampleRate:
        return report + "sample rate " + std::to_string(error.sampleRate());
    case SoundFileError::Reason::NotAFile:
        switch (error.fileKind()) {
        case SoundFileError::FileKind::Pipe:
            return report + "not a file: a pipe";
        case SoundFileError::FileKind::Device:
            return report + "not a file: a device";
        case SoundFileError::FileKind::Socket:
            return report + "not a file: a socket";
        case SoundFileError::FileKind::Other:
            return report + "not a file";
        }
        return report + "not a file of no kind";
    case SoundFileError::Reason::DanglingLink:
        return report + "a link to nothing: " + error.linkTarget().string();
    case SoundFileError::Reason::ForeignLink:
        return report + "another user's link";
    }
    return report + "unknown reason";
}

// Runs `scenario` in a child process, so that it may limit itself or change
// user, and returns the text it reports.
inline std::string reportFromChild(const std::function<std::string()>& scenario) {
    int channel[2];
    if (pipe(channel) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        close(channel[0]);
        std::string report;
        try {
            report = scenario();
        } catch (const std::exception& error) {
            report = std::string("unexpected exception: ") + error.what();
        }
        for (std::size_t sent = 0; sent < report.size();) {
            const ssize_t put = write(channel[1], report.data() + sent, report.size() - sent);
            if (put <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(put);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) {
        report += " [the child process died]";
    }
    return report;
}

// Makes every later open of an unnamed file (O_TMPFILE) in this process
// fail as on a file system that cannot make one, so that a save takes its
// portable way. For a child process: it cannot be undone. Returns why it
// could not, or nothing.
inline std::string forbidUnnamedFiles() {
#if defined(__linux__) && defined(O_TMPFILE) && (defined(__x86_64__) || defined(__aarch64__))
#ifdef __x86_64__
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
    // O_TMPFILE includes O_DIRECTORY, which opening a folder uses alone.
    constexpr auto kUnnamedBit = static_cast<std::uint32_t>(O_TMPFILE & ~O_DIRECTORY);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        return "cannot install a seccomp filter";
    }
    return "";
#else
    return "unnamed files are Linux's only";
#endif
}

}  // namespace keytalk::testing
