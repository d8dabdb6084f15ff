/*
 * Builds the destination paths for a deck's document and slide folder, formats the clock text for
 * progress lines, and gives two ways to convert decks. RunConversion passes a whole job list to
 * RunJobs. ExportDeck runs one deck's export on the calling thread and returns the
 * document-writing part, to be run later by whoever calls it.
 */
#include "pressmark/app/conversion.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <utility>

#include "deck_conversion.h"
#include "pressmark/app/parallel_run.h"

namespace pressmark {

std::string DestinationPrefix(const std::string& destination) {
    // An empty destination means the current folder; "out" becomes "out/", and "out/" stays as it
    // is.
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
    return RunJobs(jobs, options, makeExporter, progress, 1, std::move(stop));
}

std::function<void()> ExportDeck(TJob& job, const TConversionOptions& options, ISlideExporter& exporter,
                                 IProgressSink& progress, std::stop_token stop) {
    CheckOptions(options);
    // What the deck's second half needs, whichever thread runs it.
    struct TState {
        // run keeps a reference to this->progress, so TState is held through a shared_ptr and
        // never moved.
        TState(TJob& job, const TConversionOptions& options, IProgressSink& progress, std::stop_token stop)
            : progress(progress, std::span<const TJob>(&job, 1), false),
              run{options, DestinationPrefix(options.Destination), this->progress, std::move(stop)} {}
        TRunProgress progress;
        TDeckRun run;
        std::function<void()> write;
    };
    auto state = std::make_shared<TState>(job, options, progress, stop);
    const auto start = std::chrono::steady_clock::now();
    {
        // Only during the export does a stop make the exporter cancel its calls; the callback ends
        // with this block.
        const std::stop_callback cancelExport(state->run.Stop, [&exporter] { exporter.CancelCalls(); });
        // The hand-over only stores the write part; the settled step, which ends the deck, runs
        // when it does.
        ConvertOneDeck(
            exporter, state->run, 0, job.Name, job,
            [&state](std::function<void()> write) { state->write = std::move(write); },
            [&run = state->run, &job, start] { EndDeck(run, 0, job.Name, job, start); });
    }
    // std::exchange clears the stored write, so only the first call writes and later calls do
    // nothing.
    return [state] {
        if (auto write = std::exchange(state->write, nullptr)) write();
    };
}

}  // namespace pressmark
