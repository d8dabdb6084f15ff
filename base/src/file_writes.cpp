#include "pressmark/base/file_writes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "pressmark/base/unique_fd.h"

namespace pressmark {
namespace {

std::string folderOf(const std::string& path) {
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Makes a rename durable; a failure here is not worth failing a file that
// is already complete under its name.
void syncFolder(const std::string& folder) noexcept {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) static_cast<void>(::fsync(fd.get()));
}

}  // namespace

int writeAll(int fd, std::span<const std::uint8_t> bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int writeAll(int fd, std::string_view text) noexcept {
    return writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

int writeAllAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

mode_t newFileMode() noexcept {
    // umask() can only be read by setting it; no other thread of ours
    // creates files with a mask of 0 in the moment between.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

ReplacementFile::ReplacementFile(std::string target, mode_t mode) : target_(std::move(target)) {
    std::string pattern = (std::filesystem::path(folderOf(target_)) /
                           ("." + std::filesystem::path(target_).filename().string() + ".XXXXXX"))
                              .string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        createFailure_ = Failure{Step::Create, errno};
        return;
    }
    temporary_ = std::move(pattern);
    // Locked while it is written: a file of this kind that nobody holds
    // locked was left by a killed process and may be removed.
    static_cast<void>(::flock(fd_, LOCK_EX | LOCK_NB));
    // mkstemp makes the file private (0600); the permissions are a courtesy
    // that no write depends on.
    static_cast<void>(::fchmod(fd_, mode));
}

std::optional<ReplacementFile::Failure> ReplacementFile::fail(Step step, int error) noexcept {
    abandon();
    return Failure{step, error};
}

std::optional<ReplacementFile::Failure> ReplacementFile::commit() noexcept {
    if (createFailure_) return createFailure_;
    if (fd_ < 0) return Failure{Step::Write, EBADF};
    if (::fsync(fd_) != 0) return fail(Step::Sync, errno);
    if (::close(std::exchange(fd_, -1)) != 0) return fail(Step::Close, errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(Step::Rename, errno);
    temporary_.clear();
    syncFolder(folderOf(target_));
    return std::nullopt;
}

void ReplacementFile::abandon() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::optional<ReplacementFile::Failure> replaceFile(const std::string& target, std::string_view contents,
                                                    mode_t mode) noexcept {
    try {
        ReplacementFile file(target, mode);
        if (file.createFailure()) return file.createFailure();
        if (const int error = writeAll(file.fd(), contents); error != 0) {
            file.abandon();
            return ReplacementFile::Failure{ReplacementFile::Step::Write, error};
        }
        return file.commit();
    } catch (const std::bad_alloc&) {
        return ReplacementFile::Failure{ReplacementFile::Step::Create, ENOMEM};
    }
}

}  // namespace pressmark
