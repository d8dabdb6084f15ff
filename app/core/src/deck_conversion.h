#pragma once
// One deck, from the office's export to its document in place: the function
// every run of this library converts a deck with, whoever schedules it (the
// run loop of RunJobs, or a service that holds an office only while it
// exports). Internal to the core.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "destination_folder.h"
#include "pressmark/app/conversion.h"
#include "pressmark/app/text_source.h"

namespace pressmark {

// The progress of one run: the callbacks of all its decks passed on one at
// a time (decks export on several offices, and documents are written while
// the next deck exports), each with the deck's position in the run. With
// `nameLines` every progress line starts with its deck's name, for runs
// whose lines of different decks interleave.
class TRunProgress {
public:
    TRunProgress(IProgressSink& target, std::span<const TJob> jobs, bool nameLines)
        : target_(target), jobs_(jobs), nameLines_(nameLines) {}
    void line(std::size_t index, const std::string& text);
    void deckStarted(std::size_t index, const TJob& job);
    void slideExported(std::size_t index, std::size_t slide, std::size_t slides);
    void slideWritten(std::size_t index, std::size_t slide, std::size_t slides);
    void pageCoded(std::size_t index, std::size_t page, const TPageReport& report);
    void deckFinished(std::size_t index, const TJob& job);

private:
    IProgressSink& target_;
    std::span<const TJob> jobs_;
    bool nameLines_;
    std::mutex mutex_;
};

// What the decks of one run share.
struct TDeckRun {
    const TConversionOptions& Options;
    std::string Prefix;  // the destination, as DestinationPrefix gives it
    TRunProgress& Progress;
    std::stop_token Stop;
    // Threads that code a deck's pages ahead of its writer
    // (TDocumentSettings::CodingThreads).
    unsigned CodingThreads = 1;
    std::string Now() const { return Options.TimeText ? Options.TimeText() : LocalTimeText(); }
};

// Takes a deck's document-writing part and runs it: at once, on a writer
// thread while the office exports the next deck, or on the thread of
// whoever asked for the deck.
using THandOver = std::function<void(std::function<void()> write)>;

// Converts deck `index` (`job`) of a run under its output name `name`: the
// office exports its slides on the calling thread; then `handOver` gets the
// rest, which writes the document, puts it and the images in place, and
// ends with `settled`. A failed export is handed over as well (with nothing
// to write), so that decks settle in the order they started. The job says
// how the deck ended; nothing throws.
void ConvertOneDeck(ISlideExporter& exporter, const TDeckRun& run, std::size_t index, const std::string& name,
                    TJob& job, const THandOver& handOver, std::function<void()> settled);

// The end of a deck's try: its time, a stop's verdict (a deck the stop cut
// off is aborted, not failed), its last progress line and deckFinished.
// True when the deck was aborted.
bool EndDeck(const TDeckRun& run, std::size_t index, const std::string& name, TJob& job,
             std::chrono::steady_clock::time_point start);

// Throws std::out_of_range for options no run can use.
void CheckOptions(const TConversionOptions& options);

// What the decks of this process (several runs at a time with --jobs) know
// of each other for judging space: how often one failed on a full device,
// and which are under way. A deck that fails while space ran short may have
// failed for another deck's files: once the decks under way at its failure
// have settled (and a failed one's files are gone), it is tried once more,
// one such deck at a time, so that only a deck that does not fit fails.
class TSpaceWatch {
public:
    static TSpaceWatch& Get();
    unsigned Shortages() const noexcept { return shortages_.load(); }
    void SawShortage() noexcept { ++shortages_; }

    std::uint64_t Enter();
    void Leave(std::uint64_t deck);
    std::set<std::uint64_t> UnderWay();
    // Waits until none of `decks` is under way any more (or the run stops).
    void AwaitSettled(const std::set<std::uint64_t>& decks, std::stop_token stop);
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

}  // namespace pressmark
