#pragma once
// The destination folder as runs share it: the hidden, locked folder each
// deck is exported and written in, the sweep of such folders that killed
// runs left behind, and putting a finished deck's files in place. Decks of
// several runs (threads, processes, machines on a shared file system) may
// write into one destination at a time.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "pressmark/app/job.h"
#include "pressmark/base/temporary.h"
#include "pressmark/base/unique_fd.h"

namespace pressmark {

// The hidden folders a run works in, inside the destination, are named
// ExportFolderPrefix and their maker (export_folders.h). Their names do not
// carry the deck's name, so that they fit wherever the deck's own names fit.

// An open descriptor with an exclusive flock: a folder a live run works in,
// or the destination while a run puts a deck's files in place. The lock
// goes with the process, so a killed run's folders are free to remove.
enum class TLockWait { UntilFree, NotAtAll };

class TLockedFolder {
public:
    explicit TLockedFolder(const std::filesystem::path& folder, TLockWait wait = TLockWait::UntilFree);
    bool locked() const noexcept { return fd_.valid(); }
    // Gives up the locked descriptor (the lock goes when it is closed).
    UniqueFd release() noexcept { return std::move(fd_); }

private:
    UniqueFd fd_;
};

// A fresh, empty folder for one deck's export and document, removed with
// everything in it when the deck is done. It sits inside the destination so
// that the results can be renamed into place without copying, and it stays
// locked while it lives so that another run knows it is in use.
class TExportFolder {
public:
    TExportFolder(const std::string& prefix, std::stop_token stop);
    ~TExportFolder();
    TExportFolder(const TExportFolder&) = delete;
    TExportFolder& operator=(const TExportFolder&) = delete;
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::stop_token stop_;
    std::filesystem::path path_;
    // Removed while still locked: the lock goes after the folder.
    std::optional<TLockedFolder> lock_;
    TemporaryFolder folder_;
};

// Removes the export folders of runs that were killed: those no live process
// holds locked and whose maker is provably gone (a lock alone does not
// prove it where locks are not shared between machines). Only our own kind
// of folder, in this destination.
void RemoveAbandonedExportFolders(const std::string& prefix);

// Waits until the folders of stopped decks are removed, or until `deadline`.
// Such folders are removed on a thread of their own, so that a stop is not
// held up by gigabytes of slide images: a stopped run waits for them half a
// second at most, and what is left when the program ends is removed by the
// next run into the same destination.
void AwaitBackgroundRemoval(std::chrono::steady_clock::time_point deadline);

// Puts one deck's results where they belong: its slide images into the
// slide folder, whose older slide images of this name (Slide<N>.BMP) are
// replaced or removed, then its document. Done under a lock on the
// destination, so that two runs writing the same name leave the images and
// the document of one of them, never a mixture. Both names are entries of
// the destination, reached from its descriptor without following links.
// The document's place is checked before any image moves, and a failure
// takes back what this deck put in, so that a failed deck leaves nothing.
void PutInPlace(const std::vector<std::filesystem::path>& images, const std::filesystem::path& document,
                const std::string& prefix, const TJob& job);

// The device holding `folder` is (nearly) full: what most failed writes there
// come down to, whatever words the failing part found for it.
bool DeviceFull(const std::string& folder);

}  // namespace pressmark
