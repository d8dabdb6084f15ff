#include "pressmark/app/conversion.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <optional>
#include <string_view>
#include <utility>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export_watch.h"
#include "pressmark/app/export_folders.h"
#include "pressmark/app/page_document.h"
#include "pressmark/app/slide_files.h"
#include "pressmark/app/slideport.h"
#include "pressmark/app/text_source.h"
#include "pressmark/base/errors.h"
#include "pressmark/base/temporary.h"
#include "pressmark/base/unique_fd.h"

namespace pressmark {
namespace fs = std::filesystem;
namespace {

// The hidden folders a run works in, inside the destination, are named
// ExportFolderPrefix and their maker (export_folders.h). Their names do not
// carry the deck's name, so that they fit wherever the deck's own names fit.

// An open descriptor with an exclusive flock: a folder a live run works in,
// or the destination while a run puts a deck's files in place. The lock
// goes with the process, so a killed run's folders are free to remove.
enum class TLockWait { UntilFree, NotAtAll };

class TLockedFolder {
public:
    explicit TLockedFolder(const fs::path& folder, TLockWait wait = TLockWait::UntilFree)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!fd_) return;
        int locked;
        do {
            locked = ::flock(fd_.get(), wait == TLockWait::UntilFree ? LOCK_EX : LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) fd_.reset();
    }
    bool locked() const noexcept { return fd_.valid(); }
    // Gives up the locked descriptor (the lock goes when it is closed).
    UniqueFd release() noexcept { return std::move(fd_); }

private:
    UniqueFd fd_;
};

// Removes the folders of decks that a stop left unfinished, on a thread of
// its own, so that a stop is not held up by gigabytes of slide images: a
// stopped run waits for it half a second at most, and what is left when the
// program ends is removed by the next run into the same destination.
// Deliberately never destroyed: the thread may still run while the process
// ends.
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

// A fresh, empty folder for one deck's export and document, removed with
// everything in it when the deck is done. It sits inside the destination so
// that the results can be renamed into place without copying, and it stays
// locked while it lives so that another run knows it is in use.
class TExportFolder {
public:
    TExportFolder(const std::string& prefix, std::stop_token stop) : stop_(std::move(stop)) {
        // Made and locked under the destination's lock, so that another
        // run's sweep never takes it for abandoned between the two steps.
        const TLockedFolder destination(prefix);
        folder_ = TemporaryFolder(prefix + std::string(ExportFolderPrefix) + ExportFolderOwnerTag(),
                                  "a folder for the slide images");
        path_ = folder_.path();
        lock_.emplace(path_);
    }
    ~TExportFolder() {
        // A stopped run ends at once: a deck's gigabytes of slide images
        // are removed after it, in the background.
        if (stop_.stop_requested() && lock_) TBackgroundRemoval::Get().Add(folder_.release(), lock_->release());
    }
    TExportFolder(const TExportFolder&) = delete;
    TExportFolder& operator=(const TExportFolder&) = delete;
    const fs::path& path() const noexcept { return path_; }

private:
    std::stop_token stop_;
    fs::path path_;
    // Removed while still locked: the lock goes after the folder.
    std::optional<TLockedFolder> lock_;
    TemporaryFolder folder_;
};

// Removes the export folders of runs that were killed: those no live process
// holds locked and whose maker is provably gone (a lock alone does not
// prove it where locks are not shared between machines). Only our own kind
// of folder, in this destination.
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

// "Slide<N>.BMP", the office's name for a slide image.
bool IsSlideImageName(const std::string& name) {
    if (!name.starts_with("Slide") || !name.ends_with(".BMP") || name.size() <= 9) return false;
    return std::all_of(name.begin() + 5, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// The device holding `folder` is (nearly) full: what most failed writes there
// come down to, whatever words the failing part found for it.
bool DeviceFull(const std::string& folder) {
    std::error_code error;
    const auto space = fs::space(folder, error);
    return !error && space.available < (4u << 20);
}

// What the decks of this process (several runs at a time with --jobs) know
// of each other for judging space: how often one failed on a full device,
// and which are under way. A deck that fails while space ran short may have
// failed for another deck's files: once the decks under way at its failure
// have settled (and a failed one's files are gone), it is tried once more,
// one such deck at a time, so that only a deck that does not fit fails.
class TSpaceWatch {
public:
    static TSpaceWatch& Get() {
        static TSpaceWatch watch;
        return watch;
    }
    unsigned Shortages() const noexcept { return shortages_.load(); }
    void SawShortage() noexcept { ++shortages_; }

    std::uint64_t Enter() {
        std::lock_guard lock(mutex_);
        underWay_.insert(++lastDeck_);
        return lastDeck_;
    }
    void Leave(std::uint64_t deck) {
        {
            std::lock_guard lock(mutex_);
            underWay_.erase(deck);
        }
        settled_.notify_all();
    }
    std::set<std::uint64_t> UnderWay() {
        std::lock_guard lock(mutex_);
        return underWay_;
    }
    // Waits until none of `decks` is under way any more (or the run stops).
    void AwaitSettled(const std::set<std::uint64_t>& decks, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        settled_.wait(lock, stop, [&] {
            return std::none_of(decks.begin(), decks.end(), [&](std::uint64_t d) { return underWay_.count(d) != 0; });
        });
    }
    // Held while a deck is tried again.
    std::mutex& RetryTurn() noexcept { return retryTurn_; }

private:
    std::atomic<unsigned> shortages_{0};
    std::mutex mutex_;
    std::condition_variable_any settled_;
    std::set<std::uint64_t> underWay_;
    std::uint64_t lastDeck_ = 0;
    std::mutex retryTurn_;
};

// Why a deck failed, in words that do not repeat themselves: the row or
// line that shows the reason already names the deck, so the deck's own path
// at the front of the message goes, and so do the control member and the
// component that raised an automation error, which mean nothing to a user.
std::string DeckFailureReason(const std::exception& failure, const std::string& deck) {
    std::string reason = failure.what();
    if (const auto* control = dynamic_cast<const TSlideportError*>(&failure);
        control && !control->description().empty())
        reason = control->description();
    else if (const auto* error = dynamic_cast<const Error*>(&failure); error && error->file() == deck)
        reason = error->reason();
    const std::string ownPath = "\"" + deck + "\": ";
    if (reason.starts_with(ownPath)) reason.erase(0, ownPath.size());
    return reason;
}

// Ends the presentation application once per deck, also when a call before
// Quit throws: no office may outlive its deck. Only the explicit Quit reports
// a failure; the one on an error path must not hide the first error.
class TQuitGuard {
public:
    explicit TQuitGuard(ISlideExporter& exporter) : exporter_(exporter) {}
    ~TQuitGuard() {
        if (pending_) {
            try {
                exporter_.Quit();
            } catch (...) {
            }
        }
    }
    TQuitGuard(const TQuitGuard&) = delete;
    TQuitGuard& operator=(const TQuitGuard&) = delete;
    void Quit() {
        pending_ = false;
        exporter_.Quit();
    }

private:
    ISlideExporter& exporter_;
    bool pending_ = true;
};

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

// Puts one deck's results where they belong: its slide images into the
// slide folder, whose older slide images of this name (Slide<N>.BMP) are
// replaced or removed, then its document. Done under a lock on the
// destination, so that two runs writing the same name leave the images and
// the document of one of them, never a mixture. Both names are entries of
// the destination, reached from its descriptor without following links.
// The document's place is checked before any image moves, and a failure
// takes back what this deck put in, so that a failed deck leaves nothing.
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

// The slide count of the presentation LoadFile opened, which only lets the
// progress show a total: a control that cannot count answers 0 (no total), and
// the export that follows reports any real failure.
std::size_t SlideCount(ISlideExporter& exporter) {
    try {
        return static_cast<std::size_t>(std::max<std::int16_t>(exporter.GetSlideCount(), 0));
    } catch (const std::exception&) {
        return 0;
    }
}

// Passes callbacks on one at a time: with the writing of one deck overlapping
// the export of the next, two threads report.
class TSerialProgress final : public IProgressSink {
public:
    explicit TSerialProgress(IProgressSink& target) : target_(target) {}
    void line(const std::string& text) override {
        std::lock_guard lock(mutex_);
        target_.line(text);
    }
    void deckStarted(std::size_t index, std::size_t count, const TJob& job) override {
        std::lock_guard lock(mutex_);
        target_.deckStarted(index, count, job);
    }
    void slideExported(std::size_t index, std::size_t slide, std::size_t slides) override {
        std::lock_guard lock(mutex_);
        target_.slideExported(index, slide, slides);
    }
    void slideWritten(std::size_t index, std::size_t slide, std::size_t slides) override {
        std::lock_guard lock(mutex_);
        target_.slideWritten(index, slide, slides);
    }
    void pageCoded(std::size_t index, std::size_t page, const TPageReport& report) override {
        std::lock_guard lock(mutex_);
        target_.pageCoded(index, page, report);
    }
    void deckFinished(std::size_t index, const TJob& job) override {
        std::lock_guard lock(mutex_);
        target_.deckFinished(index, job);
    }

private:
    IProgressSink& target_;
    std::mutex mutex_;
};

class TRun {
public:
    TRun(std::span<TJob> jobs, const TConversionOptions& options, IProgressSink& progress, std::stop_token stop)
        : jobs_(jobs),
          options_(options),
          progress_(progress),
          stop_(std::move(stop)),
          prefix_(DestinationPrefix(options.Destination)),
          attempts_(jobs.size()) {}
    ~TRun() {
        if (writer_.joinable()) writer_.join();
    }
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    TRunSummary Run(ISlideExporter& exporter) {
        // A stop also ends the control's export in progress, between two
        // slides, instead of after the deck's last one.
        const std::stop_callback cancelExport(stop_, [&exporter] { exporter.CancelCalls(); });
        const auto runStart = std::chrono::steady_clock::now();
        std::atomic<std::chrono::steady_clock::rep> stoppedAt{runStart.time_since_epoch().count()};
        const std::stop_callback noteStop(stop_, [&stoppedAt] {
            stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        TRunSummary summary;
        RemoveAbandonedExportFolders(prefix_);
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            if (stop_.stop_requested() || aborted_) break;
            ConvertDeck(exporter, i, jobs_[i]);
        }
        if (writer_.joinable()) writer_.join();
        TryAgainWhatRanShortOfSpace(exporter);
        if (stop_.stop_requested()) {
            const std::chrono::steady_clock::time_point stopped{std::chrono::steady_clock::duration(stoppedAt.load())};
            TBackgroundRemoval::Get().Await(stopped + std::chrono::milliseconds(500));
        }
        for (const auto& job : jobs_) {
            switch (job.State) {
                case TJobState::Completed: ++summary.Completed; break;
                case TJobState::Failed: ++summary.Failed; break;
                case TJobState::Aborted: ++summary.Aborted; break;
                case TJobState::Pending: break;
            }
        }
        summary.Stopped = stop_.stop_requested() || summary.Aborted != 0;
        return summary;
    }

private:
    // A deck between its export and its document.
    struct TExported {
        std::unique_ptr<TExportFolder> folder;
        std::vector<fs::path> images;
        std::optional<TDeckText> text;  // when asked for
    };

    std::string Now() const { return options_.TimeText ? options_.TimeText() : LocalTimeText(); }

    // Two decks of one run never share a document or a slide folder: the
    // second "deck" becomes "deck (2)", and so on.
    std::string ClaimOutputName(const std::string& name) { return pressmark::ClaimOutputName(name, claimed_); }

    // One try at a deck: its first, or once more (`again`) after it failed
    // while space ran short, then under the name it had and without the
    // overlap, so that nothing of this run competes with it for space.
    void ConvertDeck(ISlideExporter& exporter, std::size_t index, TJob& job, bool again = false) {
        TDeckAttempt& attempt = attempts_[index];
        const auto start = again ? attempt.firstStart : std::chrono::steady_clock::now();
        if (!again) attempt.name = ClaimOutputName(job.Name);
        const std::string name = attempt.name;
        attempt.shortagesAtStart = TSpaceWatch::Get().Shortages();
        attempt.underWay = TSpaceWatch::Get().Enter();
        job.State = TJobState::Pending;
        job.Document = DocumentPathFor(prefix_, name, options_.Format);
        job.SlideFolder = SlideFolderFor(prefix_, name);
        job.Reason.clear();
        job.PageCount = 0;
        job.SlideCount = 0;
        job.Bytes = 0;
        job.Codings.clear();
        job.Words = 0;
        job.Links = 0;
        job.TextProblem.clear();
        progress_.deckStarted(index, jobs_.size(), job);
        std::optional<TExported> exported;
        try {
            exported = ExportSlides(exporter, index, name, job);
        } catch (const std::exception& e) {
            Fail(job, e);
        }
        // The office is free once the images are there: with the overlap,
        // the next deck's export runs while this deck's document is written.
        // One document is written at a time, so memory stays that of one.
        if (writer_.joinable()) writer_.join();
        if (!exported) {
            Finish(index, name, job, start);
            return;
        }
        auto write = [this, index, name, &job, start, deck = std::make_shared<TExported>(std::move(*exported))] {
            try {
                WriteDocument(*deck, index, job);
            } catch (const std::exception& e) {
                Fail(job, e);
            }
            deck->folder.reset();
            Finish(index, name, job, start);
        };
        if (options_.OverlapWriting && !again)
            writer_ = std::thread(std::move(write));
        else
            write();
    }

    void Fail(TJob& job, const std::exception& e) {
        job.State = TJobState::Failed;
        job.Reason = DeckFailureReason(e, job.Path);
        if (DeviceFull(prefix_)) {
            job.Reason = "no space left on the device (writing into \"" + prefix_ + "\")";
            TSpaceWatch::Get().SawShortage();
        }
    }

    // The decks that failed while space ran short, each tried once more when
    // the decks under way at its failure have settled.
    void TryAgainWhatRanShortOfSpace(ISlideExporter& exporter) {
        for (;;) {
            std::vector<std::size_t> decks;
            {
                std::lock_guard lock(retryMutex_);
                decks.swap(retries_);
            }
            if (decks.empty()) return;
            for (const std::size_t index : decks) {
                TDeckAttempt& attempt = attempts_[index];
                TSpaceWatch::Get().AwaitSettled(attempt.alongside, stop_);
                if (stop_.stop_requested() || aborted_) {
                    Finish(index, attempt.name, jobs_[index], attempt.firstStart);
                    continue;
                }
                const std::lock_guard turn(TSpaceWatch::Get().RetryTurn());
                progress_.line(Now() + ":Trying " + attempt.name + " again: space ran short while it was converted");
                ConvertDeck(exporter, index, jobs_[index], true);
                if (writer_.joinable()) writer_.join();
            }
        }
    }

    void Finish(std::size_t index, const std::string& name, TJob& job, std::chrono::steady_clock::time_point start) {
        TDeckAttempt& attempt = attempts_[index];
        TSpaceWatch::Get().Leave(attempt.underWay);
        if (job.State == TJobState::Failed && !stop_.stop_requested() && !attempt.triedAgain &&
            TSpaceWatch::Get().Shortages() != attempt.shortagesAtStart) {
            // Its files are gone already; it is reported after its next try.
            attempt.triedAgain = true;
            attempt.firstStart = start;
            attempt.alongside = TSpaceWatch::Get().UnderWay();
            std::lock_guard lock(retryMutex_);
            retries_.push_back(index);
            return;
        }
        // A stop that ended the office under a deck is not the deck's fault.
        if (job.State == TJobState::Failed && stop_.stop_requested()) {
            job.State = TJobState::Aborted;
            job.Reason = "the run was stopped";
        }
        job.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (job.State == TJobState::Failed) progress_.line(Now() + ":Failed " + name + ": " + job.Reason);
        if (job.State == TJobState::Aborted) {
            progress_.line(Now() + ":Aborted " + name);
            aborted_ = true;
        }
        progress_.deckFinished(index, job);
    }

    // Has the control export the deck's slides into a fresh export folder;
    // nothing when it exported no image (the job says why).
    std::optional<TExported> ExportSlides(ISlideExporter& exporter, std::size_t index, const std::string& name,
                                          TJob& job) {
        std::error_code error;
        fs::create_directories(prefix_, error);
        if (error) {
            std::error_code typeError;
            const auto status = fs::status(fs::path(prefix_).parent_path(), typeError);
            if (fs::exists(status) && !fs::is_directory(status))
                throw WriteError(prefix_, "the destination is a file, not a folder");
            throw WriteError(prefix_, "cannot create the destination folder: " + error.message());
        }
        auto exportFolder = std::make_unique<TExportFolder>(prefix_, stop_);

        TQuitGuard application(exporter);
        const bool started = exporter.InitControl();
        progress_.line(Now() + ":Exporting " + name);
        // LoadFile refuses names it does not know; Export does not care.
        const std::size_t slides = exporter.LoadFile(job.Path) ? SlideCount(exporter) : 0;
        bool exported = false;
        {
            TExportWatch watch(exportFolder->path(),
                               [&](std::size_t done) { progress_.slideExported(index, done, slides); });
            const std::string type = options_.SearchableText ? WithTextSource(SlideImageType) : SlideImageType;
            exported = exporter.Export(job.Path, exportFolder->path().string() + "/", type,
                                       static_cast<std::int16_t>(options_.SlideBox.Width),
                                       static_cast<std::int16_t>(options_.SlideBox.Height));
        }
        if (exported) progress_.line(Now() + ":Exporting Completed");
        auto images = ListSlideImages(exportFolder->path());
        try {
            application.Quit();
        } catch (const std::exception&) {
            // The office ended (or froze) while it closed a presentation it
            // had exported whole: the images are all there, and the office
            // is not handed to the next deck, so this deck is done.
            if (!exported || images.empty()) throw;
        }

        job.SlideCount = images.size();
        if (images.empty()) {
            job.State = TJobState::Failed;
            job.Reason = !started    ? "the presentation application could not be started"
                         : !exported ? "the slide control did not export the presentation"
                                     : "the export produced no slide image";
            return std::nullopt;
        }
        std::optional<TDeckText> text;
        if (options_.SearchableText) {
            text = ReadDeckText(exportFolder->path(), images.size());
            job.TextProblem = text->Problem;
            RemoveTextSource(exportFolder->path());
        }
        return TExported{std::move(exportFolder), std::move(images), std::move(text)};
    }

    void WriteDocument(const TExported& deck, std::size_t index, TJob& job) {
        // Written in the export folder and put in place with the images, so
        // that a failed or stopped deck leaves nothing of this run behind.
        const fs::path document = deck.folder->path() / ("document" + std::string(DocumentExtension(options_.Format)));
        TDocumentSettings settings;
        settings.Format = options_.Format;
        settings.PaperIndex = options_.PaperIndex;
        settings.CompressionIndex = options_.CompressionIndex;
        settings.Layout = options_.Layout;
        settings.Jpeg = options_.Jpeg;
        if (deck.text) {
            settings.Text = &*deck.text;
            // The presentation's title property, else its file name.
            settings.Title = deck.text->Title.empty() ? fs::path(job.Path).filename().string() : deck.text->Title;
        }
        TDocumentTextCounts counts;
        std::map<std::string, TCodingTally> codings;
        const auto outcome = WriteImageDocument(
            deck.images, document, settings,
            [&](std::size_t done, std::size_t all, const TPageReport& page) {
                TCodingTally& tally = codings[page.Coding];
                ++tally.Pages;
                tally.Bytes += page.Bytes;
                progress_.pageCoded(index, done, page);
                progress_.slideWritten(index, done, all);
            },
            stop_, &counts);
        if (outcome == TDocumentOutcome::Aborted) {
            job.State = TJobState::Aborted;
            job.Reason = "stopped before the document was complete";
            return;
        }
        std::error_code ignored;
        const auto bytes = fs::file_size(document, ignored);
        PutInPlace(deck.images, document, prefix_, job);
        job.State = TJobState::Completed;
        job.PageCount = deck.images.size();
        job.Codings = std::move(codings);
        job.Words = counts.Words;
        job.Links = counts.Links;
        job.Bytes = bytes == static_cast<std::uintmax_t>(-1) ? 0 : bytes;
    }

    std::span<TJob> jobs_;
    const TConversionOptions& options_;
    TSerialProgress progress_;
    std::stop_token stop_;
    std::string prefix_;
    std::set<std::string> claimed_;
    struct TDeckAttempt {
        std::string name;  // the deck's claimed output name
        unsigned shortagesAtStart = 0;
        std::uint64_t underWay = 0;  // its mark in the space watch while it converts
        bool triedAgain = false;
        std::chrono::steady_clock::time_point firstStart;
        std::set<std::uint64_t> alongside;  // the decks under way when it failed
    };
    std::vector<TDeckAttempt> attempts_;  // one per job
    std::mutex retryMutex_;
    std::vector<std::size_t> retries_;
    std::thread writer_;  // the document being written while the next deck exports
    std::atomic<bool> aborted_{false};
};

void CheckOptions(const TConversionOptions& options) {
    if (options.PaperIndex < 0 || options.PaperIndex >= static_cast<int>(PaperSizes.size()))
        throw std::out_of_range("paper index " + std::to_string(options.PaperIndex) + " is not 0 to 11");
    (void)CompressionCode(options.Format, options.CompressionIndex);  // throws when out of range
    // The control takes the size as 16-bit numbers; the box is checked first.
    if (const auto problem = SlideBoxProblem(options.SlideBox)) throw std::out_of_range(*problem);
}

}  // namespace

std::string DestinationPrefix(const std::string& destination) {
    if (destination.empty()) return "./";
    return destination.back() == '/' ? destination : destination + "/";
}

std::string DocumentPathFor(const std::string& destination, const std::string& name, TOutputFormat format) {
    return DestinationPrefix(destination) + name + std::string(DocumentExtension(format));
}

std::string SlideFolderFor(const std::string& destination, const std::string& name) {
    return DestinationPrefix(destination) + name + "/";
}

std::string LocalTimeText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

TRunSummary RunConversion(std::span<TJob> jobs, const TConversionOptions& options,
                          const TSlideExporterFactory& makeExporter, IProgressSink& progress, std::stop_token stop) {
    CheckOptions(options);
    if (jobs.empty()) return {};
    const std::unique_ptr<ISlideExporter> exporter = makeExporter();
    if (!exporter) throw std::logic_error("the slide exporter factory made no exporter");
    return TRun(jobs, options, progress, std::move(stop)).Run(*exporter);
}

}  // namespace pressmark
