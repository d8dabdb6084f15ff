#pragma once
// The conversion run: for every job, have the slide control export the
// presentation's slides as BMP images, then write them, in slide order, as
// the pages of one PDF or PostScript document. The desktop program and the
// command line both run this one entry.
#include <cstddef>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

#include "pressmark/app/job.h"
#include "pressmark/app/progress.h"
#include "pressmark/app/slide_exporter.h"
#include "pressmark/app/tables.h"

namespace pressmark {

struct TConversionOptions {
    TOutputFormat Format = TOutputFormat::PDF;
    int PaperIndex = DefaultPaperIndex;              // into PaperSizes
    int CompressionIndex = DefaultCompressionIndex;  // into Compressions
    std::string Destination;                         // folder, with or without a trailing "/"
    // The time shown at the start of each progress line; the local time
    // (HH:MM:SS) unless a test fixes it.
    std::function<std::string()> TimeText;
    TPageLayout Layout;  // paper orientation, placement, 1-bit pages
    TSlideBox SlideBox;  // the box the office fits each slide into
    TJpegSettings Jpeg;  // quality and chroma of the JPEG compression's pages
    // Writes each deck's document while the office exports the next deck
    // (progress then reports the two decks interleaved, each by its index).
    bool OverlapWriting = false;
    // Asks the office for the slides' text as well: a PDF gets an invisible,
    // searchable text layer, links and an outline; a PostScript document its
    // title and the links and bookmarks as pdfmarks. A deck whose text
    // cannot be taken still converts, with image-only pages (its job says
    // why). Off unless a front end turns it on, so a caller that does not
    // know of it gets the documents it always got.
    bool SearchableText = false;
};

struct TRunSummary {
    std::size_t Completed = 0;
    std::size_t Failed = 0;
    std::size_t Aborted = 0;
    bool Stopped = false;  // the stop token ended the run early
    bool AllCompleted(std::size_t jobCount) const noexcept { return Completed == jobCount; }
};

// Runs every job in order and records in each its state, reason, document and
// slide folder. A deck that fails (no image exported, an unreadable image, an
// automation or file error) leaves no document behind and the run goes on. A
// stop request ends the run at the next page or deck boundary: the deck in
// progress is marked aborted and its unfinished document removed; later jobs
// are left as they were.
//
// The exporter is made by `makeExporter` on the calling thread, once per run;
// an exception from the factory (e.g. the control is not registered)
// propagates before any job is touched. Options out of range throw
// std::out_of_range.
TRunSummary RunConversion(std::span<TJob> jobs, const TConversionOptions& options,
                          const TSlideExporterFactory& makeExporter, IProgressSink& progress,
                          std::stop_token stop = {});

// One deck in two halves, for a caller that holds an office only while it
// exports (a service, whose office takes the next request while this one's
// document is written). The office's half runs now, on the calling thread:
// `exporter` exports `job`'s slides into a hidden folder in the destination.
// The other half, returned, writes the document and puts it and the slide
// images in place, on whichever thread runs it; the job says how the deck
// ended once it has run. Run it once, while `job`, `options` and `progress`
// live; a half dropped unrun takes the deck's hidden folder with it, and the
// job stays as the export left it. No sweep of the destination and no second
// try when space ran short: those are RunConversion's.
std::function<void()> ExportDeck(TJob& job, const TConversionOptions& options, ISlideExporter& exporter,
                                 IProgressSink& progress, std::stop_token stop = {});

// The destination with exactly one trailing separator, so that "out" and
// "out/" name the same files. An empty destination is the current folder.
std::string DestinationPrefix(const std::string& destination);
// Where a run into `destination` puts the document and the slide images of
// the deck it names `name` (its output name, after ClaimOutputName).
std::string DocumentPathFor(const std::string& destination, const std::string& name, TOutputFormat format);
std::string SlideFolderFor(const std::string& destination, const std::string& name);

// The local time as the progress lines show it (HH:MM:SS).
std::string LocalTimeText();

// The request the driver makes of the control for every deck (the size
// being the default of TConversionOptions::SlideBox).
inline constexpr const char* SlideImageType = "BMP";
inline constexpr std::int16_t SlideImageWidth = 800;
inline constexpr std::int16_t SlideImageHeight = 600;
static_assert(TSlideBox{}.Width == SlideImageWidth && TSlideBox{}.Height == SlideImageHeight);

}  // namespace pressmark
