#include "pressmark/app/parallel_run.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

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

// Progress of several workers onto one sink: one callback at a time, the
// deck's position in the whole run instead of in the worker's one-deck run,
// and each progress line prefixed by the deck's name since lines of
// different decks interleave.
class TSharedProgress {
public:
    TSharedProgress(IProgressSink& target, std::size_t count) : target_(target), count_(count) {}

    class TDeck final : public IProgressSink {
    public:
        TDeck(TSharedProgress& shared, std::size_t index) : shared_(shared), index_(index) {}
        void line(const std::string& text) override {
            std::lock_guard lock(shared_.mutex_);
            shared_.target_.line(name_ + ": " + text);
        }
        void deckStarted(std::size_t, std::size_t, const TJob& job) override {
            name_ = job.Name;
            std::lock_guard lock(shared_.mutex_);
            shared_.target_.deckStarted(index_, shared_.count_, job);
        }
        void slideExported(std::size_t, std::size_t slide, std::size_t slides) override {
            std::lock_guard lock(shared_.mutex_);
            shared_.target_.slideExported(index_, slide, slides);
        }
        void slideWritten(std::size_t, std::size_t slide, std::size_t slides) override {
            std::lock_guard lock(shared_.mutex_);
            shared_.target_.slideWritten(index_, slide, slides);
        }
        void pageCoded(std::size_t, std::size_t page, const TPageReport& report) override {
            std::lock_guard lock(shared_.mutex_);
            shared_.target_.pageCoded(index_, page, report);
        }
        void deckFinished(std::size_t, const TJob& job) override {
            std::lock_guard lock(shared_.mutex_);
            shared_.target_.deckFinished(index_, job);
        }

    private:
        TSharedProgress& shared_;
        std::size_t index_;
        std::string name_;
    };

private:
    IProgressSink& target_;
    std::size_t count_;
    std::mutex mutex_;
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
// only for a deck long enough to share: a run of short decks starts no more
// offices than it has decks.
void Help(ISlideExporter& exporter, THelpBoard& board, std::stop_token stop) {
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

void Count(TRunSummary& summary, const TJob& job) {
    switch (job.State) {
        case TJobState::Completed: ++summary.Completed; break;
        case TJobState::Failed: ++summary.Failed; break;
        case TJobState::Aborted: ++summary.Aborted; break;
        case TJobState::Pending: break;
    }
}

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

TRunSummary RunJobs(std::vector<TJob>& jobs, const TConversionOptions& options,
                    const TSlideExporterFactory& makeExporter, IProgressSink& progress, unsigned workers,
                    std::stop_token stop) {
    workers = std::max(workers, 1u);
    if (workers <= 1 || jobs.empty()) return RunConversion(jobs, options, makeExporter, progress, std::move(stop));
    // Workers beyond the decks help the decks' own workers with their slides.
    const bool sharing = jobs.size() < workers;

    // One stop for the workers: the caller's, or a worker whose exporter
    // could not be made (the others finish their deck and stop too).
    std::stop_source halt;
    std::stop_callback forward(stop, [&halt] { halt.request_stop(); });
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    TSharedProgress shared(progress, jobs.size());
    THelpBoard board(workers);

    const auto work = [&] {
        bool leading = true;
        try {
            const std::unique_ptr<ISlideExporter> exporter = makeExporter();
            if (!exporter) throw std::logic_error("the slide exporter factory made no exporter");
            for (std::size_t i = next++; i < jobs.size() && !halt.stop_requested(); i = next++) {
                TSharedProgress::TDeck deckProgress(shared, i);
                const TSlideExporterFactory lead = [&]() -> std::unique_ptr<ISlideExporter> {
                    if (sharing) return std::make_unique<TSharingExporter>(*exporter, board, workers);
                    return std::make_unique<TBorrowedExporter>(*exporter);
                };
                RunConversion(std::span<TJob>(&jobs[i], 1), options, lead, deckProgress, halt.get_token());
            }
            leading = false;
            board.LeadEnded();
            if (sharing) Help(*exporter, board, halt.get_token());
        } catch (...) {
            if (leading) board.LeadEnded();
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
            halt.request_stop();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    }
    if (failure) std::rethrow_exception(failure);

    TRunSummary summary;
    for (const auto& job : jobs) Count(summary, job);
    summary.Stopped = halt.stop_requested();
    return summary;
}

std::unique_ptr<ISlideExporter> CheckingFiles(std::unique_ptr<ISlideExporter> exporter) {
    return std::make_unique<TFileCheckingExporter>(std::move(exporter));
}

}  // namespace pressmark
