#include "destination_folder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pressmark/app/export_folders.h"
#include "pressmark/base/errors.h"

namespace pressmark {
namespace fs = std::filesystem;
namespace {

// Removes the folders of decks that a stop left unfinished (see
// AwaitBackgroundRemoval). Deliberately never destroyed: the thread may
// still run while the process ends.
class TBackgroundRemoval {
public:
    static TBackgroundRemoval& Get() {
        static auto* removal = new TBackgroundRemoval;
        return *removal;
    }
    // Removes `folder`, then closes `lock` (held on it until then).
    void Add(std::string folder, UniqueFd lock) {
        std::lock_guard guard(mutex_);
        pending_.push_back({std::move(folder), std::move(lock)});
        if (!running_) {
            running_ = true;
            std::thread([this] { Work(); }).detach();
        }
    }
    void Await(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock guard(mutex_);
        done_.wait_until(guard, deadline, [&] { return !running_; });
    }

private:
    struct TFolder {
        std::string path;
        UniqueFd lock;
    };
    void Work() {
        std::unique_lock guard(mutex_);
        while (!pending_.empty()) {
            TFolder folder = std::move(pending_.front());
            pending_.erase(pending_.begin());
            guard.unlock();
            std::error_code ignored;
            fs::remove_all(folder.path, ignored);
            folder.lock.reset();
            guard.lock();
        }
        running_ = false;
        done_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<TFolder> pending_;
    bool running_ = false;
};

// "Slide<N>.BMP", the office's name for a slide image.
bool IsSlideImageName(const std::string& name) {
    if (!name.starts_with("Slide") || !name.ends_with(".BMP") || name.size() <= 9) return false;
    return std::all_of(name.begin() + 5, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// Why `name` in the folder open as `folder` cannot take a deck's file or
// slide folder, when it is something that must not be followed or replaced;
// nothing when the place is free or an ordinary entry of `kind`. A name too
// long for the file system is caught here, before anything is put in place.
std::optional<std::string> ProblemWithPlace(int folder, const std::string& name, mode_t kind) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional<std::string>(std::string("cannot be used: ") + std::strerror(errno));
    if (S_ISLNK(status.st_mode)) return "is a symbolic link; not followed";
    if ((status.st_mode & S_IFMT) != kind) return kind == S_IFDIR ? "is not a folder" : "is not a file";
    return std::nullopt;
}

// One deck's slide folder while its images are put in: opened from the
// destination's descriptor without following a link, so that a link planted
// where the folder goes (in a folder others may write to) leads nowhere.
// Until kept, a failure takes back what this deck put there: the images, and
// the folder itself when this deck made it.
class TSlideFolderPlacement {
public:
    TSlideFolderPlacement(int destination, std::string name, const std::string& shownPath)
        : destination_(destination), name_(std::move(name)) {
        if (::mkdirat(destination_, name_.c_str(), 0777) == 0)
            made_ = true;
        else if (errno != EEXIST)
            throw WriteError(shownPath, std::string("cannot create the slide folder: ") + std::strerror(errno));
        fd_.reset(::openat(destination_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd_) {
            const int openError = errno;
            const auto problem = ProblemWithPlace(destination_, name_, S_IFDIR);
            throw WriteError(shownPath, "the slide folder " + problem.value_or(std::string("cannot be opened: ") +
                                                                               std::strerror(openError)));
        }
    }
    ~TSlideFolderPlacement() {
        if (kept_) return;
        for (const auto& image : placed_) ::unlinkat(fd_.get(), image.c_str(), 0);
        if (made_) ::unlinkat(destination_, name_.c_str(), AT_REMOVEDIR);
    }
    TSlideFolderPlacement(const TSlideFolderPlacement&) = delete;
    TSlideFolderPlacement& operator=(const TSlideFolderPlacement&) = delete;

    std::optional<std::string> ProblemWithImagePlace(const std::string& name) const {
        return ProblemWithPlace(fd_.get(), name, S_IFREG);
    }
    // Moves `image` in under its own name; false with errno set on failure.
    bool Place(const fs::path& image) {
        const std::string name = image.filename().string();
        if (::renameat(AT_FDCWD, image.c_str(), fd_.get(), name.c_str()) != 0) return false;
        placed_.insert(name);
        return true;
    }
    // Removes the older slide images (Slide<N>.BMP) this deck did not put
    // there: regular files only, never through a link.
    void RemoveOlderSlideImages() {
        const int listed = ::dup(fd_.get());
        if (listed < 0) return;
        DIR* entries = ::fdopendir(listed);
        if (!entries) {
            ::close(listed);
            return;
        }
        std::vector<std::string> stale;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            struct stat status {};
            if (IsSlideImageName(name) && !placed_.count(name) &&
                ::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
                stale.push_back(name);
        }
        ::closedir(entries);
        for (const auto& name : stale) ::unlinkat(fd_.get(), name.c_str(), 0);
    }
    void Keep() noexcept { kept_ = true; }

private:
    int destination_;
    std::string name_;
    UniqueFd fd_;
    bool made_ = false;
    bool kept_ = false;
    std::set<std::string> placed_;
};

}  // namespace

TLockedFolder::TLockedFolder(const fs::path& folder, TLockWait wait)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) return;
    int locked;
    do {
        locked = ::flock(fd_.get(), wait == TLockWait::UntilFree ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) fd_.reset();
}

TExportFolder::TExportFolder(const std::string& prefix, std::stop_token stop) : stop_(std::move(stop)) {
    // Made and locked under the destination's lock, so that another run's
    // sweep never takes it for abandoned between the two steps.
    const TLockedFolder destination(prefix);
    folder_ = TemporaryFolder(prefix + std::string(ExportFolderPrefix) + ExportFolderOwnerTag(),
                              "a folder for the slide images");
    path_ = folder_.path();
    lock_.emplace(path_);
}

TExportFolder::~TExportFolder() {
    // A stopped run ends at once: a deck's gigabytes of slide images are
    // removed after it, in the background.
    if (stop_.stop_requested() && lock_) TBackgroundRemoval::Get().Add(folder_.release(), lock_->release());
}

void RemoveAbandonedExportFolders(const std::string& prefix) {
    const TLockedFolder destination(prefix);
    std::error_code error;
    for (fs::directory_iterator it(prefix, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!name.starts_with(ExportFolderPrefix) || !it->is_directory(typeError) || it->is_symlink(typeError))
            continue;
        const TLockedFolder abandoned(it->path(), TLockWait::NotAtAll);
        if (!abandoned.locked() || !ProvablyAbandoned(it->path())) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

void AwaitBackgroundRemoval(std::chrono::steady_clock::time_point deadline) {
    TBackgroundRemoval::Get().Await(deadline);
}

void PutInPlace(const std::vector<fs::path>& images, const fs::path& document, const std::string& prefix,
                const TJob& job) {
    const TLockedFolder locked(prefix);
    const UniqueFd destination(::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination)
        throw WriteError(prefix, std::string("cannot open the destination folder: ") + std::strerror(errno));
    const std::string documentName = fs::path(job.Document).filename().string();
    std::string folderName = job.SlideFolder;
    while (folderName.ends_with('/')) folderName.pop_back();
    const std::string folderPath = folderName;
    folderName = fs::path(folderName).filename().string();
    // Never the destination itself or the folder above it.
    if (folderName.empty() || folderName == "." || folderName == "..")
        throw WriteError(folderPath, "is not a name for a slide folder");

    if (const auto problem = ProblemWithPlace(destination.get(), documentName, S_IFREG))
        throw WriteError(job.Document, "the document's place " + *problem);
    TSlideFolderPlacement folder(destination.get(), folderName, folderPath);
    for (const auto& image : images) {
        const std::string name = image.filename().string();
        if (const auto problem = folder.ProblemWithImagePlace(name))
            throw WriteError(folderPath + "/" + name, "the slide image's place " + *problem);
    }
    for (const auto& image : images) {
        if (!folder.Place(image))
            throw WriteError(folderPath + "/" + image.filename().string(),
                             std::string("cannot keep the slide image: ") + std::strerror(errno));
    }
    if (::renameat(AT_FDCWD, document.c_str(), destination.get(), documentName.c_str()) != 0)
        throw WriteError(job.Document, std::string("cannot put the document in place: ") + std::strerror(errno));
    folder.Keep();
    folder.RemoveOlderSlideImages();
}

bool DeviceFull(const std::string& folder) {
    std::error_code error;
    const auto space = fs::space(folder, error);
    return !error && space.available < (4u << 20);
}

}  // namespace pressmark
