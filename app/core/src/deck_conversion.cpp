#include "deck_conversion.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "export_watch.h"
#include "pressmark/app/page_document.h"
#include "pressmark/app/slide_files.h"
#include "pressmark/app/slideport.h"
#include "pressmark/base/errors.h"

namespace pressmark {
namespace fs = std::filesystem;
namespace {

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

// A deck between its export and its document.
struct TExportedDeck {
    std::unique_ptr<TExportFolder> folder;
    std::vector<fs::path> images;
    bool withText = false;  // the office's text source lies beside the images
};

void Fail(const TDeckRun& run, TJob& job, const std::exception& e) {
    job.State = TJobState::Failed;
    job.Reason = DeckFailureReason(e, job.Path);
    if (DeviceFull(run.Prefix)) {
        job.Reason = "no space left on the device (writing into \"" + run.Prefix + "\")";
        TSpaceWatch::Get().SawShortage();
    }
}

// Has the control export the deck's slides into a fresh export folder;
// nothing when it exported no image (the job says why).
std::optional<TExportedDeck> ExportSlides(ISlideExporter& exporter, const TDeckRun& run, std::size_t index,
                                          const std::string& name, TJob& job) {
    std::error_code error;
    fs::create_directories(run.Prefix, error);
    if (error) {
        std::error_code typeError;
        const auto status = fs::status(fs::path(run.Prefix).parent_path(), typeError);
        if (fs::exists(status) && !fs::is_directory(status))
            throw WriteError(run.Prefix, "the destination is a file, not a folder");
        throw WriteError(run.Prefix, "cannot create the destination folder: " + error.message());
    }
    auto exportFolder = std::make_unique<TExportFolder>(run.Prefix, run.Stop);

    TQuitGuard application(exporter);
    const bool started = exporter.InitControl();
    run.Progress.line(index, run.Now() + ":Exporting " + name);
    // LoadFile refuses names it does not know; Export does not care.
    const std::size_t slides = exporter.LoadFile(job.Path) ? SlideCount(exporter) : 0;
    bool exported = false;
    {
        TExportWatch watch(exportFolder->path(),
                           [&](std::size_t done) { run.Progress.slideExported(index, done, slides); });
        const std::string type = run.Options.SearchableText ? WithTextSource(SlideImageType) : SlideImageType;
        exported = exporter.Export(job.Path, exportFolder->path().string() + "/", type,
                                   static_cast<std::int16_t>(run.Options.SlideBox.Width),
                                   static_cast<std::int16_t>(run.Options.SlideBox.Height));
    }
    if (exported) run.Progress.line(index, run.Now() + ":Exporting Completed");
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
    return TExportedDeck{std::move(exportFolder), std::move(images), run.Options.SearchableText};
}

void WriteDocument(const TExportedDeck& deck, const TDeckRun& run, std::size_t index, TJob& job) {
    // Written in the export folder and put in place with the images, so
    // that a failed or stopped deck leaves nothing of this run behind.
    const fs::path document = deck.folder->path() / ("document" + std::string(DocumentExtension(run.Options.Format)));
    TDocumentSettings settings;
    settings.Format = run.Options.Format;
    settings.PaperIndex = run.Options.PaperIndex;
    settings.CompressionIndex = run.Options.CompressionIndex;
    settings.Layout = run.Options.Layout;
    settings.Jpeg = run.Options.Jpeg;
    settings.CodingThreads = run.CodingThreads;
    // Read here, beside the export of the next deck, rather than while the
    // office waits for it: parsing the office's PDF is a tenth of our work.
    std::optional<TDeckText> text;
    if (deck.withText) {
        text = ReadDeckText(deck.folder->path(), deck.images.size());
        job.TextProblem = text->Problem;
        RemoveTextSource(deck.folder->path());
        settings.Text = &*text;
        // The presentation's title property, else its file name.
        settings.Title = text->Title.empty() ? fs::path(job.Path).filename().string() : text->Title;
    }
    TDocumentTextCounts counts;
    std::map<std::string, TCodingTally> codings;
    const auto outcome = WriteImageDocument(
        deck.images, document, settings,
        [&](std::size_t done, std::size_t all, const TPageReport& page) {
            TCodingTally& tally = codings[page.Coding];
            ++tally.Pages;
            tally.Bytes += page.Bytes;
            run.Progress.pageCoded(index, done, page);
            run.Progress.slideWritten(index, done, all);
        },
        run.Stop, &counts);
    if (outcome == TDocumentOutcome::Aborted) {
        job.State = TJobState::Aborted;
        job.Reason = "stopped before the document was complete";
        return;
    }
    std::error_code ignored;
    const auto bytes = fs::file_size(document, ignored);
    PutInPlace(deck.images, document, run.Prefix, job);
    job.State = TJobState::Completed;
    job.PageCount = deck.images.size();
    job.Codings = std::move(codings);
    job.Words = counts.Words;
    job.Links = counts.Links;
    job.Bytes = bytes == static_cast<std::uintmax_t>(-1) ? 0 : bytes;
}

}  // namespace

void CheckOptions(const TConversionOptions& options) {
    if (options.PaperIndex < 0 || options.PaperIndex >= static_cast<int>(PaperSizes.size()))
        throw std::out_of_range("paper index " + std::to_string(options.PaperIndex) + " is not 0 to 11");
    (void)CompressionCode(options.Format, options.CompressionIndex);  // throws when out of range
    // The control takes the size as 16-bit numbers; the box is checked first.
    if (const auto problem = SlideBoxProblem(options.SlideBox)) throw std::out_of_range(*problem);
}

void TRunProgress::line(std::size_t index, const std::string& text) {
    std::lock_guard lock(mutex_);
    target_.line(nameLines_ ? jobs_[index].Name + ": " + text : text);
}
void TRunProgress::deckStarted(std::size_t index, const TJob& job) {
    std::lock_guard lock(mutex_);
    target_.deckStarted(index, jobs_.size(), job);
}
void TRunProgress::slideExported(std::size_t index, std::size_t slide, std::size_t slides) {
    std::lock_guard lock(mutex_);
    target_.slideExported(index, slide, slides);
}
void TRunProgress::slideWritten(std::size_t index, std::size_t slide, std::size_t slides) {
    std::lock_guard lock(mutex_);
    target_.slideWritten(index, slide, slides);
}
void TRunProgress::pageCoded(std::size_t index, std::size_t page, const TPageReport& report) {
    std::lock_guard lock(mutex_);
    target_.pageCoded(index, page, report);
}
void TRunProgress::deckFinished(std::size_t index, const TJob& job) {
    std::lock_guard lock(mutex_);
    target_.deckFinished(index, job);
}

void ConvertOneDeck(ISlideExporter& exporter, const TDeckRun& run, std::size_t index, const std::string& name,
                    TJob& job, const THandOver& handOver, std::function<void()> settled) {
    job.State = TJobState::Pending;
    job.Document = DocumentPathFor(run.Prefix, name, run.Options.Format);
    job.SlideFolder = SlideFolderFor(run.Prefix, name);
    job.Reason.clear();
    job.PageCount = 0;
    job.SlideCount = 0;
    job.Bytes = 0;
    job.Codings.clear();
    job.Words = 0;
    job.Links = 0;
    job.TextProblem.clear();
    run.Progress.deckStarted(index, job);
    std::shared_ptr<TExportedDeck> exported;
    try {
        if (auto deck = ExportSlides(exporter, run, index, name, job))
            exported = std::make_shared<TExportedDeck>(std::move(*deck));
    } catch (const std::exception& e) {
        Fail(run, job, e);
    }
    // The office is free once the images are there: the document may be
    // written while it exports the next deck.
    handOver([&run, index, &job, deck = std::move(exported), settled = std::move(settled)] {
        if (deck) {
            try {
                WriteDocument(*deck, run, index, job);
            } catch (const std::exception& e) {
                Fail(run, job, e);
            }
            deck->folder.reset();
        }
        settled();
    });
}

bool EndDeck(const TDeckRun& run, std::size_t index, const std::string& name, TJob& job,
             std::chrono::steady_clock::time_point start) {
    // A stop that ended the office under a deck is not the deck's fault.
    if (job.State == TJobState::Failed && run.Stop.stop_requested()) {
        job.State = TJobState::Aborted;
        job.Reason = "the run was stopped";
    }
    job.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (job.State == TJobState::Failed) run.Progress.line(index, run.Now() + ":Failed " + name + ": " + job.Reason);
    if (job.State == TJobState::Aborted) run.Progress.line(index, run.Now() + ":Aborted " + name);
    run.Progress.deckFinished(index, job);
    return job.State == TJobState::Aborted;
}

TSpaceWatch& TSpaceWatch::Get() {
    static TSpaceWatch watch;
    return watch;
}

std::uint64_t TSpaceWatch::Enter() {
    std::lock_guard lock(mutex_);
    underWay_.insert(++lastDeck_);
    return lastDeck_;
}

void TSpaceWatch::Leave(std::uint64_t deck) {
    {
        std::lock_guard lock(mutex_);
        underWay_.erase(deck);
    }
    settled_.notify_all();
}

std::set<std::uint64_t> TSpaceWatch::UnderWay() {
    std::lock_guard lock(mutex_);
    return underWay_;
}

void TSpaceWatch::AwaitSettled(const std::set<std::uint64_t>& decks, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, stop, [&] {
        return std::none_of(decks.begin(), decks.end(), [&](std::uint64_t d) { return underWay_.count(d) != 0; });
    });
}

}  // namespace pressmark
