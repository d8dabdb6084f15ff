#pragma once
// Writes that either complete or report why not, and the one way a file is
// replaced: written beside its target under a hidden name, synced, then
// renamed over it, so that the target is only ever the old file or the
// whole new one.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pressmark {

// Writes every byte to `fd` at its position (writeAll) or at `offset`
// (writeAllAt), going on after interrupted and short writes. Answers 0, or
// the errno of the failure (ENOSPC for a write that makes no progress).
int writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept;
int writeAll(int fd, std::string_view text) noexcept;
int writeAllAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) noexcept;

// The new contents of `target` while they are written. commit() puts them
// in place; abandoned, or destroyed without commit, the temporary file is
// removed and the target stays as it was.
class ReplacementFile {
public:
    // Which step failed, so that callers can say it in their own words.
    enum class Step { Create, Write, Sync, Close, Rename };
    struct Failure {
        Step step;
        int error;  // errno
    };

    // Creates the temporary file ".<name>.XXXXXX" beside `target` with the
    // permissions `mode` (not narrowed by the umask), locked (flock) for as
    // long as it is open.
    ReplacementFile(std::string target, mode_t mode);
    ~ReplacementFile() { abandon(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The failure of the constructor, if it failed (no file then).
    const std::optional<Failure>& createFailure() const noexcept { return createFailure_; }
    int fd() const noexcept { return fd_; }
    const std::string& target() const noexcept { return target_; }
    // The temporary file's path until commit or abandon, else empty.
    const std::string& temporaryPath() const noexcept { return temporary_; }

    // Syncs and closes the file and renames it over the target, then syncs
    // the folder so that the rename lasts too. On failure the temporary
    // file is gone and the target is as it was.
    std::optional<Failure> commit() noexcept;
    void abandon() noexcept;

private:
    std::optional<Failure> fail(Step step, int error) noexcept;

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::optional<Failure> createFailure_;
};

// Replaces `target` with `contents` as above, in one call.
std::optional<ReplacementFile::Failure> replaceFile(const std::string& target, std::string_view contents,
                                                    mode_t mode) noexcept;

// The permissions the process gives a new file: 0666 less the umask.
mode_t newFileMode() noexcept;

}  // namespace pressmark
