#pragma once
// Writes a list of BMP images as the pages of one PDF or PostScript document:
// the part of a run that the command line's image mode uses on its own.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

#include "pressmark/app/job.h"
#include "pressmark/app/tables.h"
#include "pressmark/app/text_source.h"

namespace pressmark {

struct TDocumentSettings {
    TOutputFormat Format = TOutputFormat::PDF;
    int PaperIndex = DefaultPaperIndex;
    int CompressionIndex = DefaultCompressionIndex;
    TPageLayout Layout;
    TJpegSettings Jpeg;  // for the JPEG compression
    // The slides' text, one page per image (null: pages are images only),
    // and the document's title (PDF /Title, PostScript %%Title).
    const TDeckText* Text = nullptr;
    std::string Title;
    // Threads that read and code the pages ahead of the writer, for a PDF
    // whose compression codes whole images (Flate, automatic): a deck's
    // pages are then coded on the cores the offices left idle. The document
    // is the same byte for byte. 1: every page is read and coded in turn.
    unsigned CodingThreads = 1;
};

// What went into a written document besides its images.
struct TDocumentTextCounts {
    std::size_t Words = 0;
    std::size_t Links = 0;
};

enum class TDocumentOutcome { Written, Aborted };

// Called after each page with (pages written, pages in all, how that page was coded).
using TPageWritten = std::function<void(std::size_t, std::size_t, const TPageReport&)>;

// Loads every image in turn and appends it as a page, each fitted to the
// paper where Layout places it (the paper turned as Layout asks, decided by
// the first image for the whole document), after turning it 1-bit when
// Layout asks for that. The document appears at `output` only once it
// is complete: an image that cannot be read (the previous page is never
// repeated in its place), an encoding or write error throws a pressmark::Error
// naming the file and the reason, and a stop request seen before a page
// answers Aborted; in both cases nothing is left at `output` (an earlier file
// of that name is kept). An empty image list throws BadInputError, since a
// document without pages is of no use.
TDocumentOutcome WriteImageDocument(const std::vector<std::filesystem::path>& images,
                                    const std::filesystem::path& output, const TDocumentSettings& settings,
                                    const TPageWritten& pageWritten = {}, std::stop_token stop = {},
                                    TDocumentTextCounts* counts = nullptr);

}  // namespace pressmark
