#include "pressmark/app/page_document.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pressmark/base/errors.h"
#include "pressmark/imaging/monochrome.h"
#include "pressmark/imaging/raster_image.h"
#include "pressmark/writers/document_writer.h"
#include "pressmark/writers/page_io.h"

namespace pressmark {
namespace fs = std::filesystem;
namespace {

// The writer of the chosen format on `io`; it abandons a document it does not
// close, so an error or an abort leaves nothing at the target.
std::unique_ptr<DocumentWriter> WriterFor(TPageIO& io, TOutputFormat format) {
    return format == TOutputFormat::PDF ? MakePDFDocumentWriter(io) : MakePSDocumentWriter(io);
}

// Points the I/O object at one page image while it is loaded, so that no path
// (an error included) leaves it holding a destroyed image.
class TAttachedImage {
public:
    TAttachedImage(TPageIO& io, TRasterImage& image) : io_(io) { io_.Image = &image; }
    ~TAttachedImage() { io_.Image = nullptr; }
    TAttachedImage(const TAttachedImage&) = delete;
    TAttachedImage& operator=(const TAttachedImage&) = delete;

private:
    TPageIO& io_;
};

// Loads a slide image into the attached (fresh) page image. The reader keeps
// the image as it was when it rejects a file, so a rejection is seen here and
// turned into an error instead of a blank or repeated page.
void LoadPage(TPageIO& io, const fs::path& path) {
    io.Params.LastReadError.clear();
    io.LoadBmpFile(path.string());
    if (!io.Params.LastReadError.empty()) {
        // The reader leaves what it cannot decode black and says so; a
        // document takes no such page, so the reason is only what was wrong.
        std::string reason = io.Params.LastReadError;
        constexpr std::string_view leftBlack = "; the image was left black";
        if (reason.ends_with(leftBlack))
            reason.replace(reason.size() - leftBlack.size(), leftBlack.size(), ", so no page is made of it");
        throw BadInputError(path.string(), reason);
    }
    if (io.Image->PixelLayout() == plNone || io.Image->Width() <= 0 || io.Image->Height() <= 0)
        throw BadInputError(path.string(), "not a BMP image that can be read");
}

}  // namespace

TDocumentOutcome WriteImageDocument(const std::vector<fs::path>& images, const fs::path& output,
                                    const TDocumentSettings& settings, const TPageWritten& pageWritten,
                                    std::stop_token stop, TDocumentTextCounts* counts) {
    if (images.empty()) throw BadInputError(output.string(), "no image to make a page of");
    if (settings.PaperIndex < 0 || settings.PaperIndex >= static_cast<int>(PaperSizes.size()))
        throw std::out_of_range("paper index " + std::to_string(settings.PaperIndex) + " is not 0 to 11");
    const std::uint8_t compression = CompressionCode(settings.Format, settings.CompressionIndex);
    const TPageLayout& layout = settings.Layout;

    TPageIO io;
    // The first page is read before the document is begun: its shape decides
    // the paper of an automatic orientation, which the PostScript header states.
    auto first = std::make_unique<TRasterImage>();
    {
        const TAttachedImage attached(io, *first);
        LoadPage(io, images.front());
    }
    const TPaperPoints paper = PaperFor(settings.PaperIndex, layout.Orientation, first->Width(), first->Height());
    io.Params.PagePosition = layout.Position == TPosition::Centre ? kPlaceCentre : kPlaceTopLeft;
    io.Params.JpegQuality = std::clamp(settings.Jpeg.Quality, 1, 100);
    io.Params.JpegChroma = settings.Jpeg.Chroma == TJpegChroma::Full ? jpegChroma444 : jpegChroma420;
    const TDeckText* text = settings.Text != nullptr && settings.Text->Pages.size() == images.size() ? settings.Text
                                                                                                     : nullptr;
    if (!settings.Title.empty()) io.Params.PDFTitle = io.Params.PSTitle = settings.Title;
    if (text != nullptr) {
        io.DocumentLanguage = text->Language;
        io.PSDocumentMarks = true;
    }
    const auto document = WriterFor(io, settings.Format);
    // Every paper is named, turned or not: a reader that is not told the paper
    // lays the pages out on its own default one and cuts or blanks them.
    document->SetPaper(paper.Width, paper.Height, PaperNames[static_cast<std::size_t>(settings.PaperIndex)]);
    document->SetCompression(compression);
    document->Create(output.string());
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (stop.stop_requested()) return TDocumentOutcome::Aborted;
        // One page image at a time; the loader's attachment ends before the image goes.
        const auto page = i == 0 ? std::move(first) : std::make_unique<TRasterImage>();
        if (i > 0) {
            const TAttachedImage attached(io, *page);
            LoadPage(io, images[i]);
        }
        if (layout.Mono != TMono::Off)
            ConvertToMonochrome(*page, layout.Mono == TMono::Dither ? TMonoMethod::Dither : TMonoMethod::Threshold);
        document->AppendPage(*page, {compression, text != nullptr ? &text->Pages[i] : nullptr});
        if (pageWritten)
            pageWritten(i + 1, images.size(),
                        {io.Params.LastPageCoding, io.Params.LastPageBytes, io.Params.LastPageJpegQuality});
    }
    if (stop.stop_requested()) return TDocumentOutcome::Aborted;
    document->Close();
    if (counts != nullptr) *counts = {io.TextWords, io.TextLinks};
    return TDocumentOutcome::Written;
}

}  // namespace pressmark
