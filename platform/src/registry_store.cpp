// The registry file's transactions: lock, load, write back.
#include "registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "pressmark/base/file_writes.h"
#include "registry_text.h"

namespace pressmark::platform::reg {

LSTATUS Transaction::commit() {
    struct stat old {};
    // Keeps the existing file's permission bits, including setuid, setgid and sticky; a new file
    // gets 0644.
    const mode_t mode = ::stat(file_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    return replaceFile(file_.string(), serialize(root_), mode) ? ERROR_CANTWRITE : ERROR_SUCCESS;
}

LSTATUS Transaction::lock() {
    // The lock is held on a separate file beside the registry file, not on the file that commit
    // replaces.
    const std::filesystem::path lockFile = file_.string() + ".lock";
    if (mode_ == Mode::Write) {
        std::error_code ec;
        // Directory errors are ignored here; if creation failed, the open below fails instead.
        if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
        lock_.reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (lock_.get() < 0) return ERROR_CANTWRITE;
    } else {
        // A reader that cannot create the lock file (no folder yet, or a
        // read-only one) reads without it: the rename keeps the file whole.
        lock_.reset(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (lock_.get() < 0) lock_.reset(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
        if (lock_.get() < 0) return ERROR_SUCCESS;
    }
    // Writers take an exclusive lock and readers a shared one; an flock interrupted by a signal is
    // retried.
    while (::flock(lock_.get(), mode_ == Mode::Write ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) return mode_ == Mode::Write ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
    return ERROR_SUCCESS;
}

LSTATUS Transaction::load() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A file that exists but cannot be opened is an error, unlike one that does not exist yet.
        return std::filesystem::exists(file_, ec) ? ERROR_CANTREAD : ERROR_SUCCESS;  // none yet: empty
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return ERROR_CANTREAD;
    // Text that does not parse gives ERROR_BADDB.
    return parse(text.str(), &root_).ok ? ERROR_SUCCESS : ERROR_BADDB;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Paths that are equal as text match without touching the disk; otherwise equivalent compares
    // the files themselves, and any error counts as different.
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace pressmark::platform::reg
