/*
 * Creates temporary folders with mkdtemp that remove themselves, and nameless scratch files. The
 * throwing constructor delegates to tryCreate and turns an empty result into a WriteError built
 * from errno. Moves hand the path from one object to another, and remove() runs both from the
 * destructor and before a move assignment takes a new path.
 */
#include "pressmark/base/temporary.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "pressmark/base/errors.h"

namespace pressmark {

std::filesystem::path temporaryBase() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    // Falls back to /tmp when temp_directory_path fails or answers an empty path.
    return ec || base.empty() ? std::filesystem::path("/tmp") : base;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix, std::string_view what)
    : TemporaryFolder(tryCreate(prefix)) {
    if (!valid())
        throw WriteError(prefix + "XXXXXX", "cannot create " + std::string(what) + ": " + std::strerror(errno));
}

TemporaryFolder TemporaryFolder::tryCreate(const std::string& prefix) noexcept {
    TemporaryFolder folder;
    try {
        std::string pattern = prefix + "XXXXXX";
        // mkdtemp rewrites the XXXXXX in the buffer, so the buffer becomes the created path; on
        // failure path_ stays empty and errno is mkdtemp's.
        if (::mkdtemp(pattern.data()) != nullptr) folder.path_ = std::move(pattern);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    return folder;
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = other.release();
    }
    return *this;
}

std::string TemporaryFolder::release() noexcept { return std::exchange(path_, std::string()); }

void TemporaryFolder::remove() noexcept {
    if (path_.empty()) return;
    // errno is saved and restored so that cleanup never changes the errno a caller is about to
    // report.
    const int saved = errno;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
    errno = saved;
}

UniqueFd openAnonymousFile(const std::string& folder, std::string_view fallbackPrefix) {
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // Only the errors that mean O_TMPFILE is unsupported lead to the fallback; any other failure,
    // such as a missing folder, returns the invalid descriptor with errno set.
    if (fd || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string pattern = (std::filesystem::path(folder) / (std::string(fallbackPrefix) + "XXXXXX")).string();
    fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    // Unlinked at once, so the file is as nameless as an O_TMPFILE one.
    if (fd) ::unlink(pattern.c_str());
    return fd;
}

}  // namespace pressmark
