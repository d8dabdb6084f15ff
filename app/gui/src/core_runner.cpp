// The desktop program's run is the core's conversion entry, reporting through
// the window's progress seam.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "conversion_runner.h"
#include "core_runner.h"
#include "pressmark/app/conversion.h"
#include "pressmark/app/parallel_run.h"
#include "pressmark/app/run_choices.h"
#include "pressmark/base/shown_text.h"

namespace pressmark::gui {
namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }
// Progress lines and reasons carry deck names, shown with their control
// characters escaped, as the list shows them.
QString shown(const std::string& text) { return QString::fromStdString(ShownText(text)); }

// Adapts the core's progress sink to the window's progress seam, narrowing its size_t indices and
// counts to int and escaping control characters in the texts it passes on.
class TProgressBridge final : public IProgressSink {
public:
    explicit TProgressBridge(TRunProgress& progress) : progress_(progress) {}
    void line(const std::string& text) override { progress_.Line(shown(text)); }
    void deckStarted(std::size_t index, std::size_t count, const TJob&) override {
        progress_.DeckStarted(int(index), int(count));
    }
    void slideExported(std::size_t index, std::size_t slide, std::size_t slides) override {
        progress_.SlidesExported(int(index), int(slide), int(slides));
    }
    void slideWritten(std::size_t index, std::size_t slide, std::size_t slides) override {
        progress_.PageDone(int(index), int(slide), int(slides));
    }
    void deckFinished(std::size_t index, const TJob& job) override {
        // Only a completed deck reports its document, and it does so before DeckFinished, so the
        // window adds the size line before the row takes its status.
        if (job.State == TJobState::Completed)
            progress_.DocumentWritten(int(index), int(job.PageCount), qint64(job.Bytes));
        // The status text is passed through without escaping; only the reason, which can hold deck
        // names, goes through shown.
        progress_.DeckFinished(int(index), job.State == TJobState::Completed,
                               fromStd(std::string(StatusText(job.State))), shown(job.Reason));
    }

private:
    TRunProgress& progress_;
};

}  // namespace

// Wraps a window-less factory in the hosted form; the host window and office settings it is given
// are ignored.
TConversionRunner CoreConversionRunner(TSlideExporterFactory makeExporter) {
    return CoreConversionRunner(
        [makeExporter = std::move(makeExporter)](std::uintptr_t, const office::HostOfficeSettings&) {
            return makeExporter();
        });
}

TConversionRunner CoreConversionRunner(THostedExporterFactory makeExporter) {
    // The returned runner turns the window's request into core jobs and run choices, then hands
    // everything to RunJobs with a bridge onto the window's progress.
    return [makeExporter = std::move(makeExporter)](const TRunRequest& request, TRunProgress& progress,
                                                    std::stop_token stop) {
        std::vector<TJob> jobs;
        jobs.reserve(request.Jobs.size());
        for (const TJobRow& row : request.Jobs) {
            TJob job;
            job.Name = row.Name.toStdString();
            job.Path = row.Path.toStdString();
            jobs.push_back(std::move(job));
        }
        // Names as one run of the whole list gives them, before the decks
        // are shared out among the workers.
        const std::vector<std::string> names = UniqueOutputNames(jobs);
        for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].Name = names[i];
        // The window's settings as choices of a run (its INI keys hold
        // indices, kept in range here), mapped as the command line's are.
        TRunChoices choices;
        // Only index 1 selects PostScript; any other index, including an out-of-range one, gives
        // PDF.
        choices.Format = request.FormatIndex == 1 ? TOutputFormat::PostScript : TOutputFormat::PDF;
        choices.PaperIndex = request.PaperIndex;
        choices.CompressionIndex = request.CompressionIndex;
        choices.Destination = request.Destination.toStdString();
        const auto links = static_cast<std::size_t>(request.LinksIndex);
        // A negative index becomes a huge size_t after the cast and fails the bound, so it falls
        // back to policy 0, just as any index past the last name does.
        choices.Links = static_cast<TLinkPolicy>(links < LinkPolicyNames.size() ? links : 0);
        const TPageOptions& page = request.Page;
        choices.Layout.Orientation = static_cast<TOrientation>(std::clamp(page.Orientation, 0, 2));
        choices.Layout.Position = static_cast<TPosition>(std::clamp(page.Position, 0, 1));
        choices.Layout.Mono = static_cast<TMono>(std::clamp(page.Mono, 0, 2));
        // A positive resolution derives the slide box from paper, orientation and dpi; 0 keeps the
        // explicit width and height.
        choices.SlideBox = page.Dpi > 0 ? SlideBoxForDpi(request.PaperIndex, choices.Layout.Orientation, page.Dpi)
                                        : TSlideBox{page.SlideWidth, page.SlideHeight};
        choices.Jpeg = {std::clamp(page.JpegQuality, 1, 100),
                        page.JpegChroma == 1 ? TJpegChroma::Full : TJpegChroma::Half};
        // Throws before any deck starts; TExportThread::run turns this into RunFailed.
        if (const auto problem = SlideBoxProblem(choices.SlideBox))
            throw std::invalid_argument("Page options: the slide size is refused (" + *problem + ").");
        choices.SearchableText = page.SearchableText != 0;
        const TConversionOptions options = ConversionOptionsFor(choices);
        const office::HostOfficeSettings officeSettings = OfficeSettingsFor(choices);
        TProgressBridge bridge(progress);
        const std::uintptr_t host = request.HostWindow;
        // 0 means automatic, which is what WorkersFromSetting gives for "auto" or an unreadable
        // value.
        const unsigned workers = request.Workers != 0 ? request.Workers : AutomaticWorkerCount();
        // Each call of the factory lambda makes a new exporter for the request's host window and
        // the run's office settings, wrapped by CheckingFiles.
        RunJobs(
            jobs, options, [&] { return CheckingFiles(makeExporter(host, officeSettings)); }, bridge, workers,
            std::move(stop));
    };
}

}  // namespace pressmark::gui
