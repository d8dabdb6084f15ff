#pragma once
// Temporary folders and scratch files that leave nothing behind.
#include <filesystem>
#include <string>
#include <string_view>

#include "pressmark/base/unique_fd.h"

namespace pressmark {

// The system's temporary folder ($TMPDIR), /tmp when it names none.
std::filesystem::path temporaryBase();

// A new private folder, removed with everything in it when the object goes
// (unless released).
class TemporaryFolder {
public:
    TemporaryFolder() noexcept = default;
    // Creates `prefix` followed by six random characters (mkdtemp). Throws
    // WriteError naming that pattern: "cannot create <what>: <reason>".
    TemporaryFolder(const std::string& prefix, std::string_view what);
    // The same without throwing: an empty object, with errno set, on failure.
    static TemporaryFolder tryCreate(const std::string& prefix) noexcept;
    ~TemporaryFolder() { remove(); }
    TemporaryFolder(TemporaryFolder&& other) noexcept : path_(other.release()) {}
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool valid() const noexcept { return !path_.empty(); }
    const std::string& path() const noexcept { return path_; }
    // Keeps the folder: the caller removes it.
    std::string release() noexcept;
    // Removes the folder and its contents now.
    void remove() noexcept;

private:
    std::string path_;
};

// A file without a name in `folder` for scratch data, gone with its
// descriptor even when the process is killed: O_TMPFILE where the file
// system has it, else a hidden file named `fallbackPrefix`XXXXXX that is
// unlinked at once. An invalid descriptor, with errno set, on failure.
UniqueFd openAnonymousFile(const std::string& folder, std::string_view fallbackPrefix);

}  // namespace pressmark
