#include "pressmark/app/parallel_run.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "deck_conversion.h"
#include "pressmark/app/slide_files.h"
#include "pressmark/app/text_source.h"
#include "pressmark/base/errors.h"

namespace pressmark {
namespace {

class TFileCheckingExporter final : public ISlideExporter {
public:
    explicit TFileCheckingExporter(std::unique_ptr<ISlideExporter> exporter) : exporter_(std::move(exporter)) {}
    bool InitControl() override { return exporter_->InitControl(); }
    bool LoadFile(const std::string& file) override {
        // The office's own message for a file it cannot open says little
        // about why; these two causes are common in batches and plain to name.
        std::error_code error;
        const auto status = std::filesystem::status(file, error);
        if (!std::filesystem::exists(status)) throw ReadError(file, "no such presentation file");
        if (std::filesystem::is_directory(status)) throw ReadError(file, "a folder, not a presentation file");
        if (!std::filesystem::is_regular_file(status))
            throw ReadError(file, "not a regular file (a pipe, socket or device) and so not a presentation");
        if (::access(file.c_str(), R_OK) != 0) throw ReadError(file, "the presentation file cannot be read");
        return exporter_->LoadFile(file);
    }
    bool Export(const std::string& file, const std::string& dir, const std::string& type, std::int16_t width,
                std::int16_t height) override {
        return exporter_->Export(file, dir, type, width, height);
    }
    bool ExportRange(const std::string& file, const std::string& dir, const std::string& type, std::int16_t width,
                     std::int16_t height, std::int16_t first, std::int16_t last) override {
        return exporter_->ExportRange(file, dir, type, width, height, first, last);
    }
    bool SplitsSlides() const noexcept override { return exporter_->SplitsSlides(); }
    void Quit() override { exporter_->Quit(); }
    std::int16_t GetSlideCount() override { return exporter_->GetSlideCount(); }
    void CancelCalls() noexcept override { exporter_->CancelCalls(); }

private:
    std::unique_ptr<ISlideExporter> exporter_;
};

// A deck's slides shared out, a chunk at a time, between the worker that
// converts the deck (its lead) and the workers that have no deck of their
// own left (helpers), each with its own office. Chunks rather than one part
// each: a helper's office starts and loads the deck while the lead already
// renders, and whoever is free takes the next chunk, so that all finish
// together whatever the start cost. Every image lands in the deck's one
// export folder under the name a whole export gives it.
struct TSlideShare {
    std::uint64_t id = 0;
    std::string file, folder;
    std::string type;  // without the text source, which the lead alone asks for
    std::int16_t width = 0, height = 0;
    std::int16_t slides = 0;  // the last slide to hand out
    std::int16_t chunk = 1;
    // Under the board's lock:
    std::int16_t next = 1;       // the first slide not handed out yet
    unsigned helping = 0;        // helpers' chunks under way
    std::exception_ptr failure;  // the first chunk that failed; no chunk is handed out after it
};

class THelpBoard {
public:
    explicit THelpBoard(unsigned leads) : leads_(leads) {}

    void Offer(const std::shared_ptr<TSlideShare>& share) {
        {
            std::lock_guard lock(mutex_);
            share->id = ++lastId_;
            shares_.push_back(share);
        }
        changed_.notify_all();
    }
    // The next chunk of `share`; false when all are handed out or one failed.
    bool Take(TSlideShare& share, std::int16_t& first, std::int16_t& last, bool helper) {
        std::lock_guard lock(mutex_);
        if (share.failure || share.next > share.slides) return false;
        first = share.next;
        last = static_cast<std::int16_t>(std::min<int>(share.slides, first + share.chunk - 1));
        share.next = static_cast<std::int16_t>(last + 1);
        if (helper) ++share.helping;
        return true;
    }
    // A chunk ended, failed when `failure` holds something.
    void Done(TSlideShare& share, std::exception_ptr failure, bool helper) {
        {
            std::lock_guard lock(mutex_);
            if (failure && !share.failure) share.failure = std::move(failure);
            if (helper) --share.helping;
        }
        changed_.notify_all();
    }
    // The lead's last word on its share: no chunk is handed out any more,
    // and once this returns no helper writes into the deck's folder.
    void Withdraw(const std::shared_ptr<TSlideShare>& share) {
        std::unique_lock lock(mutex_);
        share->next = static_cast<std::int16_t>(share->slides + 1);
        changed_.wait(lock, [&] { return share->helping == 0; });
        std::erase(shares_, share);
    }
    // For a helper: a share with slides left that it has not been offered
    // yet (ids above `seen`); nothing once no worker leads a deck any more or
    // the run stops.
    std::shared_ptr<TSlideShare> Await(std::uint64_t seen, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        std::shared_ptr<TSlideShare> found;
        changed_.wait(lock, stop, [&] {
            for (const auto& share : shares_)
                if (share->id > seen && !share->failure && share->next <= share->slides) {
                    found = share;
                    return true;
                }
            return leads_ == 0;
        });
        return found;
    }
    // A worker found no deck left to lead.
    void LeadEnded() {
        {
            std::lock_guard lock(mutex_);
            --leads_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::shared_ptr<TSlideShare>> shares_;
    std::uint64_t lastId_ = 0;
    unsigned leads_;
};

// Decks shorter than this are exported by their lead alone: a helper's
// office would hardly have loaded the deck before the lead is done.
constexpr std::int16_t MinSlidesToShare = 12;
// A helper's office loads a deck ahead of its share only when the file is
// at least this large: of the real decks we tried, none of 12 slides or
// more was smaller, and many smaller ones had one slide.
constexpr std::uintmax_t MinBytesToLoadAhead = 96 << 10;

// The lead's exporter: Export shares the deck's slides out through the
// board, and the lead takes chunks itself until none is left.
class TSharingExporter final : public ISlideExporter {
public:
    TSharingExporter(ISlideExporter& exporter, THelpBoard& board, unsigned workers)
        : exporter_(exporter), board_(board), workers_(workers) {}
    bool InitControl() override { return exporter_.InitControl(); }
    bool LoadFile(const std::string& file) override { return exporter_.LoadFile(file); }
    std::int16_t GetSlideCount() override { return slides_ = exporter_.GetSlideCount(); }
    bool Export(const std::string& file, const std::string& dir, const std::string& type, std::int16_t width,
                std::int16_t height) override {
        if (!exporter_.SplitsSlides() || (slides_ != 0 && slides_ < MinSlidesToShare))
            return exporter_.Export(file, dir, type, width, height);
        // The lead's first chunk carries the request for the text source,
        // so that the office writes the deck's text once. A deck the control
        // did not open before the export (it opens only presentations it
        // knows by name) is counted after its first slide.
        std::int16_t firstChunk = 1;
        if (slides_ == 0) {
            if (!exporter_.ExportRange(file, dir, type, width, height, 1, 1)) return false;
            slides_ = exporter_.GetSlideCount();
            if (slides_ <= 1) return true;
            if (slides_ < MinSlidesToShare)
                return exporter_.ExportRange(file, dir, PlainType(type), width, height, 2, slides_);
        } else {
            firstChunk = std::min(ChunkFor(slides_), slides_);
        }
        auto share = std::make_shared<TSlideShare>();
        share->file = file;
        share->folder = dir;
        share->type = PlainType(type);
        share->width = width;
        share->height = height;
        share->slides = slides_;
        share->chunk = ChunkFor(slides_);
        share->next = static_cast<std::int16_t>(firstChunk + 1);
        // Offered before the lead's own first chunk, so that the helpers'
        // offices load the deck while the lead renders.
        board_.Offer(share);
        const auto exportChunk = [&](std::int16_t first, std::int16_t last, const std::string& chunkType) {
            std::exception_ptr failure;
            try {
                if (!exporter_.ExportRange(file, dir, chunkType, width, height, first, last))
                    throw Error(file, "the slide control did not export slides " + std::to_string(first) + " to " +
                                          std::to_string(last));
            } catch (...) {
                failure = std::current_exception();
            }
            board_.Done(*share, failure, false);
        };
        // The chunk the share starts after (the probe above wrote slide 1
        // of an uncounted deck already).
        if (firstChunk > 1) exportChunk(1, firstChunk, type);
        std::int16_t first = 0, last = 0;
        while (board_.Take(*share, first, last, false)) exportChunk(first, last, share->type);
        board_.Withdraw(share);
        if (share->failure) std::rethrow_exception(share->failure);
        return true;
    }
    void Quit() override { exporter_.Quit(); }
    void CancelCalls() noexcept override { exporter_.CancelCalls(); }

private:
    // About eight chunks per worker: small enough that the workers end
    // within a few slides of each other, large enough that the cost of a
    // call (a few round trips to the office) stays small beside the slides'.
    std::int16_t ChunkFor(std::int16_t slides) const {
        if (slides == 0) return 1;
        return static_cast<std::int16_t>(std::clamp<int>(slides / static_cast<int>(8 * workers_), 4, 32));
    }
    static std::string PlainType(const std::string& type) {
        const std::string companion = WithTextSource("");
        return type.ends_with(companion) ? type.substr(0, type.size() - companion.size()) : type;
    }

    ISlideExporter& exporter_;
    THelpBoard& board_;
    unsigned workers_;
    std::int16_t slides_ = 0;
};

// A helper's part in the decks of others: for each deck shared out, its own
// office opens the deck and renders chunks until none is left, then quits,
// so that no office outlives the deck it was started for. Its office starts
// for a deck long enough to share, or at once with the deck it will most
// likely help with (`expected`): then the office's start and the deck's
// load happen beside the lead's own instead of after them, a second or more
// of the time a long deck takes.
void Help(ISlideExporter& exporter, THelpBoard& board, std::stop_token stop, const std::string* expected) {
    const auto start = [&exporter] {
        try {
            return exporter.InitControl();
        } catch (const std::exception&) {
            return false;
        }
    };
    const auto quit = [&exporter] {
        try {
            exporter.Quit();
        } catch (const std::exception&) {
            // The deck's result is its lead's to report; a helper's office
            // that does not quit cleanly is ended with the next InitControl.
        }
    };
    bool started = false;
    if (expected && (started = start())) {
        try {
            exporter.LoadFile(*expected);
        } catch (const std::exception&) {
            // Only a head start: a share is helped with a fresh office.
            quit();
            started = false;
        }
    }
    std::uint64_t seen = 0;
    while (const auto share = board.Await(seen, stop)) {
        seen = share->id;
        if (!started) started = start();
        std::int16_t first = 0, last = 0;
        // Without an office of its own the helper leaves the slides to the
        // others: the deck's fate is its lead's.
        while (started && board.Take(*share, first, last, true)) {
            std::exception_ptr failure;
            try {
                const std::stop_callback cancel(stop, [&exporter] { exporter.CancelCalls(); });
                if (!exporter.ExportRange(share->file, share->folder, share->type, share->width, share->height, first,
                                          last))
                    throw Error(share->file, "the slide control did not export slides " + std::to_string(first) +
                                                 " to " + std::to_string(last));
            } catch (...) {
                failure = std::current_exception();
            }
            board.Done(*share, failure, true);
        }
        quit();
        started = false;
    }
    if (started) quit();
}

// One document written at a time beside the office's export: a deck handed
// over waits until the one before it is written, so that memory stays that
// of one document. One per worker, for the whole run.
class TWriterThread {
public:
    TWriterThread() : thread_([this] { Work(); }) {}
    ~TWriterThread() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        thread_.join();  // after the deck handed over last is written
    }
    TWriterThread(const TWriterThread&) = delete;
    TWriterThread& operator=(const TWriterThread&) = delete;

    void HandOver(std::function<void()> write) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !task_ && !busy_; });
        task_ = std::move(write);
        wake_.notify_all();
    }

private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || task_; });
            if (!task_) return;
            const auto task = std::exchange(task_, nullptr);
            busy_ = true;
            lock.unlock();
            task();
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::function<void()> task_;
    bool busy_ = false;
    bool closing_ = false;
    std::thread thread_;
};

// The order decks are handed out in: the list's own for one worker; the
// largest files first for several, so that the run does not end with one
// office busy on a long deck it took last while the others have nothing
// left to do. The file's size stands for the deck's work; a file that
// cannot be read counts as empty (it fails at once). Equal sizes keep the
// list's order.
std::vector<std::size_t> HandOutOrder(std::span<const TJob> jobs, unsigned workers) {
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (workers <= 1) return order;
    std::vector<std::uintmax_t> sizes(jobs.size(), 0);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::error_code error;
        const auto size = std::filesystem::file_size(jobs[i].Path, error);
        if (!error) sizes[i] = size;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

// The run loop: the decks of the list handed out, in HandOutOrder, to
// `workers` workers, each with its own office; every deck converted by
// ConvertOneDeck. What is done once per run happens here: names claimed,
// the destination swept of dead folders, progress serialised, decks that
// ran short of space tried again, the summary counted.
class TRunLoop {
public:
    TRunLoop(std::span<TJob> jobs, const TConversionOptions& options, IProgressSink& progress, unsigned workers,
             std::stop_token stop)
        : jobs_(jobs),
          options_(options),
          workers_(workers),
          // Workers beyond the decks help the decks' own workers with their slides.
          sharing_(workers > 1 && jobs.size() < workers),
          progress_(progress, jobs, workers > 1),
          forward_(stop, [this] { halt_.request_stop(); }),
          // A deck shared by several offices is written when its slides are
          // all there, and so while the offices that helped are idle: their
          // cores code its pages.
          run_{options, DestinationPrefix(options.Destination), progress_, halt_.get_token(),
               sharing_ ? std::max(1u, workers / static_cast<unsigned>(jobs.size())) : 1u},
          attempts_(jobs.size()),
          order_(HandOutOrder(jobs, workers)),
          board_(workers) {
        // Two decks of one run never share a document or a slide folder: the
        // second "deck" becomes "deck (2)", and so on.
        std::set<std::string> claimed;
        for (std::size_t i = 0; i < jobs.size(); ++i) attempts_[i].name = ClaimOutputName(jobs[i].Name, claimed);
    }

    TRunSummary Run(const TSlideExporterFactory& makeExporter) {
        std::atomic<std::chrono::steady_clock::rep> stoppedAt{0};
        const std::stop_callback noteStop(run_.Stop, [&stoppedAt] {
            stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        if (workers_ == 1) {
            // On the calling thread, so that a factory that fails throws
            // before any job is touched.
            const std::unique_ptr<ISlideExporter> exporter = MakeExporter(makeExporter);
            RemoveAbandonedExportFolders(run_.Prefix);
            Lead(*exporter);
        } else {
            RemoveAbandonedExportFolders(run_.Prefix);
            {
                std::vector<std::jthread> threads;
                for (unsigned w = 0; w < workers_; ++w) threads.emplace_back([&] { Work(makeExporter); });
            }
            if (failure_) std::rethrow_exception(failure_);
        }
        if (run_.Stop.stop_requested()) {
            const std::chrono::steady_clock::time_point stopped{std::chrono::steady_clock::duration(stoppedAt.load())};
            AwaitBackgroundRemoval(stopped + std::chrono::milliseconds(500));
        }
        TRunSummary summary;
        for (const auto& job : jobs_) {
            switch (job.State) {
                case TJobState::Completed: ++summary.Completed; break;
                case TJobState::Failed: ++summary.Failed; break;
                case TJobState::Aborted: ++summary.Aborted; break;
                case TJobState::Pending: break;
            }
        }
        summary.Stopped = run_.Stop.stop_requested() || summary.Aborted != 0;
        return summary;
    }

private:
    static std::unique_ptr<ISlideExporter> MakeExporter(const TSlideExporterFactory& makeExporter) {
        auto exporter = makeExporter();
        if (!exporter) throw std::logic_error("the slide exporter factory made no exporter");
        return exporter;
    }

    // One of several workers: its own office, made on its own thread (the
    // control is apartment-threaded). A worker whose office cannot be made
    // stops the run: the others end their decks as a stop would.
    void Work(const TSlideExporterFactory& makeExporter) {
        bool leading = true;
        try {
            const std::unique_ptr<ISlideExporter> exporter = MakeExporter(makeExporter);
            const bool led = Lead(*exporter);
            leading = false;
            board_.LeadEnded();
            if (sharing_) Help(*exporter, board_, run_.Stop, led ? nullptr : DeckToLoadAhead());
        } catch (...) {
            if (leading) board_.LeadEnded();
            {
                std::lock_guard lock(failureMutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            halt_.request_stop();
        }
    }

    // For a worker that found no deck of its own at the start: the deck it
    // will most likely help with (the helpers spread over the decks, the
    // largest first), when that deck's file is large enough to be shared.
    const std::string* DeckToLoadAhead() {
        const std::size_t helper = helpers_++;
        const TJob& job = jobs_[order_[helper % order_.size()]];
        std::error_code error;
        const auto bytes = std::filesystem::file_size(job.Path, error);
        return !error && bytes >= MinBytesToLoadAhead ? &job.Path : nullptr;
    }

    // Converts the next deck nobody has taken until none is left, then the
    // decks that ran short of space once more; false when it found no deck
    // at all.
    bool Lead(ISlideExporter& exporter) {
        bool led = false;
        // A stop also ends the control's export in progress, between two
        // slides, instead of after the deck's last one.
        const std::stop_callback cancelExport(run_.Stop, [&exporter] { exporter.CancelCalls(); });
        {
            std::optional<TWriterThread> writer;
            if (options_.OverlapWriting) writer.emplace();
            for (std::size_t k = next_++; k < order_.size() && !run_.Stop.stop_requested() && !aborted_; k = next_++) {
                led = true;
                std::optional<TSharingExporter> shared;
                if (sharing_) shared.emplace(exporter, board_, workers_);
                ConvertDeck(shared ? *shared : exporter, order_[k], writer ? &*writer : nullptr, false);
            }
        }
        TryAgainWhatRanShortOfSpace(exporter);
        return led;
    }

    // One try at a deck: its first, or once more (`again`) after it failed
    // while space ran short, then without the overlap, so that nothing of
    // this worker competes with it for space.
    void ConvertDeck(ISlideExporter& exporter, std::size_t index, TWriterThread* writer, bool again) {
        TDeckAttempt& attempt = attempts_[index];
        const auto start = again ? attempt.firstStart : std::chrono::steady_clock::now();
        attempt.shortagesAtStart = TSpaceWatch::Get().Shortages();
        attempt.underWay = TSpaceWatch::Get().Enter();
        const THandOver handOver = [writer](std::function<void()> write) {
            if (writer)
                writer->HandOver(std::move(write));
            else
                write();
        };
        ConvertOneDeck(exporter, run_, index, attempt.name, jobs_[index], handOver,
                       [this, index, start] { Finish(index, start); });
    }

    void Finish(std::size_t index, std::chrono::steady_clock::time_point start) {
        TDeckAttempt& attempt = attempts_[index];
        const TJob& job = jobs_[index];
        TSpaceWatch::Get().Leave(attempt.underWay);
        if (job.State == TJobState::Failed && !run_.Stop.stop_requested() && !attempt.triedAgain &&
            TSpaceWatch::Get().Shortages() != attempt.shortagesAtStart) {
            // Its files are gone already; it is reported after its next try.
            attempt.triedAgain = true;
            attempt.firstStart = start;
            attempt.alongside = TSpaceWatch::Get().UnderWay();
            std::lock_guard lock(retryMutex_);
            retries_.push_back(index);
            return;
        }
        if (EndDeck(run_, index, attempt.name, jobs_[index], start)) aborted_ = true;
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
                TSpaceWatch::Get().AwaitSettled(attempt.alongside, run_.Stop);
                if (run_.Stop.stop_requested() || aborted_) {
                    if (EndDeck(run_, index, attempt.name, jobs_[index], attempt.firstStart)) aborted_ = true;
                    continue;
                }
                const std::lock_guard turn(TSpaceWatch::Get().RetryTurn());
                progress_.line(index, run_.Now() + ":Trying " + attempt.name +
                                          " again: space ran short while it was converted");
                ConvertDeck(exporter, index, nullptr, true);
            }
        }
    }

    std::span<TJob> jobs_;
    const TConversionOptions& options_;
    const unsigned workers_;
    const bool sharing_;
    TRunProgress progress_;
    // One stop for the workers: the caller's, or a worker whose office could
    // not be made.
    std::stop_source halt_;
    std::stop_callback<std::function<void()>> forward_;
    TDeckRun run_;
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
    std::atomic<bool> aborted_{false};
    const std::vector<std::size_t> order_;  // the jobs' indices in HandOutOrder
    std::atomic<std::size_t> next_{0};      // the next position of order_ to hand out
    std::atomic<std::size_t> helpers_{0};   // workers that found no deck of their own
    THelpBoard board_;
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

}  // namespace

namespace {

// MemAvailable of /proc/meminfo in bytes, if the system says.
std::optional<std::uint64_t> AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return std::nullopt;
}

}  // namespace

unsigned WorkerCountFor(std::size_t processors, std::optional<std::uint64_t> availableMemory) {
    // An office takes about 200 MB while it renders: leave each of them
    // 512 MiB of the memory that is free now, so that many cores with
    // little memory do not start more offices than the machine can hold.
    constexpr std::uint64_t MemoryPerOffice = 512ull << 20;
    std::size_t workers = processors;
    if (availableMemory) workers = std::min<std::uint64_t>(workers, *availableMemory / MemoryPerOffice);
    return static_cast<unsigned>(std::clamp<std::size_t>(workers, 1, 64));
}

unsigned AutomaticWorkerCount() {
    std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = std::max(CPU_COUNT(&allowed), 1);
    return WorkerCountFor(processors, AvailableMemory());
}

TRunSummary RunJobs(std::span<TJob> jobs, const TConversionOptions& options, const TSlideExporterFactory& makeExporter,
                    IProgressSink& progress, unsigned workers, std::stop_token stop) {
    CheckOptions(options);
    if (jobs.empty()) return {};
    return TRunLoop(jobs, options, progress, std::max(workers, 1u), std::move(stop)).Run(makeExporter);
}

std::unique_ptr<ISlideExporter> CheckingFiles(std::unique_ptr<ISlideExporter> exporter) {
    return std::make_unique<TFileCheckingExporter>(std::move(exporter));
}

}  // namespace pressmark
