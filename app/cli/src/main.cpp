// slidepress-cli: converts presentations into PDF or PostScript documents, or
// writes BMP images as the pages of one document (the "images" mode).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <stop_token>
#include <thread>

#include "pressmark/base/page_memory.h"
#include "batch.h"
#ifdef PRESSMARK_BUILD_TREE
#include "pressmark/platform/registry.h"
#endif
#include "cli_options.h"
#include "console_progress.h"
#include "exit_status.h"
#include "run_record.h"
#include "serve.h"
#include "pressmark/app/conversion.h"
#include "pressmark/app/office_stop.h"
#include "pressmark/app/page_document.h"
#include "pressmark/app/slide_files.h"
#include "pressmark/app/wording.h"
#include "pressmark/base/shown_text.h"
#ifdef PRESSMARK_HAVE_SLIDEPORT
#include "pressmark/app/slideport.h"
#endif

namespace pressmark::cli {
namespace {

// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP into a stop request and ends the
// offices, so the run ends at once, whatever an office is doing, with the
// decks not finished reported as aborted and nothing half-written left. A
// second signal does the same again. The handler only writes to a pipe (one
// of the few things a signal handler may do); a thread does the rest.
class TInterruptWatcher {
public:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

    // `stopping`: what the stop does, said once when it comes.
    explicit TInterruptWatcher(std::string stopping) : stopping_(std::move(stopping)) {
        if (::pipe2(fds_, O_CLOEXEC) != 0) return;
        writeFd_ = fds_[1];
        struct sigaction action {};
        action.sa_handler = [](int) {
            const int saved = errno;
            const char byte = 's';
            [[maybe_unused]] auto ignored = ::write(writeFd_, &byte, 1);
            errno = saved;
        };
        sigemptyset(&action.sa_mask);
        for (const int signal : Signals) ::sigaction(signal, &action, nullptr);
        watcher_ = std::jthread([this] { Watch(); });
    }
    ~TInterruptWatcher() {
        if (!watcher_.joinable()) return;
        const char byte = 'q';
        [[maybe_unused]] auto ignored = ::write(fds_[1], &byte, 1);
        watcher_.join();
        for (const int signal : Signals) ::signal(signal, SIG_DFL);
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    TInterruptWatcher(const TInterruptWatcher&) = delete;
    TInterruptWatcher& operator=(const TInterruptWatcher&) = delete;

    std::stop_token token() const { return stop_.get_token(); }

private:
    void Watch() {
        for (;;) {
            char byte = 0;
            const auto n = ::read(fds_[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || byte == 'q') return;
            if (!stop_.stop_requested()) std::fprintf(stderr, "\nslidepress-cli: stopping; %s\n", stopping_.c_str());
            stop_.request_stop();
            EndOfficesNow();
        }
    }

    static inline int writeFd_ = -1;
    std::string stopping_;
    int fds_[2] = {-1, -1};
    std::stop_source stop_;
    std::jthread watcher_;
};

[[maybe_unused]] TConsoleProgress::Style ConsoleStyle(TProgressStyle style) {
    switch (style) {
        case TProgressStyle::Bar: return TConsoleProgress::Style::Bar;
        case TProgressStyle::Lines: return TConsoleProgress::Style::Lines;
        case TProgressStyle::Quiet: return TConsoleProgress::Style::Quiet;
        case TProgressStyle::Auto: break;
    }
    return ::isatty(STDERR_FILENO) ? TConsoleProgress::Style::Bar : TConsoleProgress::Style::Lines;
}

[[maybe_unused]] void PrintSummary(const std::vector<TJob>& jobs, const TRunSummary& summary,
                                   const std::string& destination, std::size_t skipped) {
    std::printf("%s converted into %s\n",
                CountedOutOf(summary.Completed + skipped, jobs.size() + skipped, "presentation").c_str(),
                destination.empty() ? "." : ShownText(destination).c_str());
    if (skipped != 0) std::printf("  %s already converted (skipped)\n", Counted(skipped, "presentation").c_str());
    for (const auto& job : jobs) {
        if (job.State == TJobState::Failed)
            std::printf("  failed:  %s: %s\n", ShownText(job.Path).c_str(), ShownText(job.Reason).c_str());
        else if (job.State == TJobState::Aborted)
            std::printf("  aborted: %s\n", ShownText(job.Path).c_str());
    }
}

// All the presentations of the batch: the arguments, then the list file.
// The decks of a frozen plan stand as they are; folders elsewhere are
// expanded now.
std::vector<TPlannedDeck> AllDecks(const TCliRequest& request) {
    std::vector<TPlannedDeck> decks;
    for (auto& deck : ExpandPresentationArguments(request.Inputs)) decks.push_back({std::move(deck), {}});
    if (request.ListFile.empty()) return decks;
    for (auto& entry : ReadPlannedDecks(request.ListFile)) {
        if (entry.Frozen()) {
            decks.push_back(std::move(entry));
            continue;
        }
        for (auto& deck : ExpandPresentationArguments({entry.Path})) decks.push_back({std::move(deck), {}});
    }
    return decks;
}

// The dry run's answer, one deck a line: presentation, tab, document.
void PrintPlan(const std::vector<TJob>& jobs, const TCliRequest& request) {
    for (const auto& job : jobs)
        std::printf("%s\t%s\n", ShownText(job.Path).c_str(),
                    ShownText(DocumentPathFor(request.Output, job.Name, request.Format)).c_str());
}

// A run that would write over one of its own inputs is refused as a usage
// error before anything is written.
bool RefuseOverwritingAnInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    const auto overwritten = FindOverwrittenInput(inputs, outputs);
    if (!overwritten) return false;
    std::fprintf(stderr, "slidepress-cli: the output \"%s\" is the input \"%s\"; it would be overwritten\n",
                 ShownText(overwritten->Output).c_str(), ShownText(overwritten->Input).c_str());
    return true;
}

int RunDecks(const TCliRequest& request, std::stop_token stop) {
    std::vector<TJob> jobs = PlanJobs(AllDecks(request), request.Shard);
    {
        std::vector<std::string> inputs, outputs;
        for (const auto& job : jobs) {
            inputs.push_back(job.Path);
            outputs.push_back(DocumentPathFor(request.Output, job.Name, request.Format));
        }
        if (RefuseOverwritingAnInput(inputs, outputs)) return 2;
    }
    if (request.DryRun) {
        PrintPlan(jobs, request);
        return 0;
    }
#ifdef PRESSMARK_HAVE_SLIDEPORT
    try {
        RequireRegisteredModules();
    } catch (const std::exception& e) {
        // Nothing was converted: another attempt (on a machine with the
        // office, or once it is installed) may do the whole run.
        std::fprintf(stderr, "slidepress-cli: no office can be started: %s\n", ShownText(e.what()).c_str());
        return kExitTryAgain;
    }
    const TConversionOptions options = ConversionOptionsFor(request);
    const office::HostOfficeSettings officeSettings = OfficeSettingsFor(request);
    std::optional<TReportFile> report;
    if (!request.ReportFile.empty()) report.emplace(request.ReportFile);
    std::size_t skipped = 0;
    if (request.SkipExisting) {
        std::vector<TJob> remaining;
        for (auto& job : jobs) {
            const std::string document = DocumentPathFor(request.Output, job.Name, request.Format);
            if (!AlreadyConverted(job.Path, document, request.Format)) {
                remaining.push_back(std::move(job));
                continue;
            }
            ++skipped;
            job.Document = document;
            job.SlideFolder = SlideFolderFor(request.Output, job.Name);
            std::error_code ignored;
            job.Bytes = std::filesystem::file_size(document, ignored);
            if (report) report->Add(job, "skipped");
        }
        jobs = std::move(remaining);
    }
    TConsoleProgress console(stderr, ConsoleStyle(request.Progress), request.Verbose);
    TReportingProgress progress(console, report ? &*report : nullptr);
    const unsigned workers = request.Jobs != 0 ? request.Jobs : AutomaticWorkerCount();
    TRunSummary summary;
    try {
        if (!jobs.empty())
            summary = RunJobs(
                jobs, options, [&] { return CheckingFiles(MakeSlideport(officeSettings)); }, progress, workers, stop);
    } catch (const std::exception& e) {
        // The slide control (and so its office) could not be made: a fault
        // of this machine, not of the decks.
        std::fprintf(stderr, "slidepress-cli: no office can be started: %s\n", ShownText(e.what()).c_str());
        return kExitTryAgain;
    }
    // Decks a stop kept from starting are aborted too, and reported so.
    for (auto& job : jobs) {
        if (job.State != TJobState::Pending) continue;
        job.State = TJobState::Aborted;
        job.Reason = "the run was stopped before this presentation";
        ++summary.Aborted;
        if (report) report->Add(job, "aborted");
    }
    PrintSummary(jobs, summary, request.Output, skipped);
    if (stop.stop_requested()) return kExitTryAgain;
    return summary.AllCompleted(jobs.size()) ? kExitConverted : kExitDecksFailed;
#else
    (void)stop;
    std::fprintf(stderr, "slidepress-cli: built without the slide-show control; only the images mode works\n");
    return kExitTryAgain;
#endif
}

int RunImages(const TCliRequest& request, std::stop_token stop) {
    const auto pages = ExpandImageArguments({request.Inputs.begin(), request.Inputs.end()});
    if (RefuseOverwritingAnInput({pages.begin(), pages.end()}, {request.Output})) return 2;
    const bool bar = request.Progress != TProgressStyle::Quiet && ::isatty(STDERR_FILENO);
    const auto pageWritten = [&](std::size_t done, std::size_t all, const TPageReport& page) {
        if (request.Verbose) std::fprintf(stderr, "%s%s\n", bar ? "\r\033[K" : "", PageLine(done, page).c_str());
        if (bar)
            std::fprintf(stderr, "\r\033[K%s %zu/%s %s", ProgressBar(done, all, 30).c_str(), done,
                         Counted(all, "page").c_str(), PageCodingText(page).c_str());
    };
    TDocumentSettings settings;
    settings.Format = request.Format;
    settings.PaperIndex = request.PaperIndex;
    settings.CompressionIndex = request.CompressionIndex;
    // No office runs beside it: every core codes pages.
    settings.CodingThreads = AutomaticWorkerCount();
    settings.Layout = request.Layout;
    settings.Jpeg = request.Jpeg;
    const auto outcome = WriteImageDocument(pages, request.Output, settings, pageWritten, stop);
    if (bar) std::fprintf(stderr, "\n");
    if (outcome == TDocumentOutcome::Aborted) {
        std::fprintf(stderr, "slidepress-cli: stopped; %s was not written\n", ShownText(request.Output).c_str());
        return kExitTryAgain;
    }
    if (request.Progress != TProgressStyle::Quiet)
        std::printf("%s: %s\n", ShownText(request.Output).c_str(), Counted(pages.size(), "page").c_str());
    return 0;
}

}  // namespace
}  // namespace pressmark::cli

int main(int argc, char** argv) {
    using namespace pressmark::cli;
    pressmark::KeepPageBuffersInTheHeap();
#ifdef PRESSMARK_BUILD_TREE
    pressmark::platform::useBuildTreeRegistry(PRESSMARK_BUILD_TREE);
#endif
    const TCliRequest request = ParseCommandLine({argv + 1, argv + argc});
    if (request.Mode == TCliMode::Exit) {
        std::fputs(request.Message.c_str(), request.ExitCode == 0 ? stdout : stderr);
        return request.ExitCode;
    }
    if (request.Mode == TCliMode::Serve) return RunService(request);
    try {
        TInterruptWatcher interrupts(request.Mode == TCliMode::Images ? "the document is not written"
                                                                      : "presentations not finished are aborted");
        return request.Mode == TCliMode::Images ? RunImages(request, interrupts.token())
                                                : RunDecks(request, interrupts.token());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "slidepress-cli: %s\n", pressmark::ShownText(e.what()).c_str());
        return 1;
    }
}
