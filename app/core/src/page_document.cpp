#include "pressmark/app/page_document.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pressmark/base/errors.h"
#include "pressmark/imaging/monochrome.h"
#include "pressmark/imaging/raster_image.h"
#include "pressmark/writers/compression_codes.h"
#include "pressmark/writers/document_writer.h"
#include "pressmark/writers/page_coding.h"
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

// Pages read, prepared and coded ahead of the writer by threads of their
// own, at most two pages per thread ahead of the page being written, so
// that memory holds a few pages whatever the deck's length. The writer takes
// them in order; a page that could not be read or coded throws when its
// turn comes, as it would have in turn.
class TPagesAhead {
public:
    using TPrepare = std::function<std::optional<TCodedPage>(TRasterImage&)>;
    struct TPage {
        std::unique_ptr<TRasterImage> image;
        std::optional<TCodedPage> coded;
    };

    TPagesAhead(const std::vector<fs::path>& images, std::size_t from, unsigned threads, TPrepare prepare)
        : images_(images),
          prepare_(std::move(prepare)),
          window_(2 * threads),
          next_(from),
          taken_(from),
          slots_(images.size()) {
        for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
    }
    ~TPagesAhead() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
    }
    TPagesAhead(const TPagesAhead&) = delete;
    TPagesAhead& operator=(const TPagesAhead&) = delete;

    // Page `index`, the one after the page taken last; waits for it.
    TPage Take(std::size_t index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slots_[index].done; });
        TSlot slot = std::move(slots_[index]);
        taken_ = index + 1;
        lock.unlock();
        changed_.notify_all();
        if (slot.failure) std::rethrow_exception(slot.failure);
        return std::move(slot.page);
    }

private:
    struct TSlot {
        TPage page;
        std::exception_ptr failure;
        bool done = false;
    };

    void Work() {
        TPageIO reader;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return closing_ || (next_ < images_.size() && next_ < taken_ + window_); });
            if (closing_) return;
            const std::size_t index = next_++;
            lock.unlock();
            TSlot slot;
            try {
                auto image = std::make_unique<TRasterImage>();
                {
                    const TAttachedImage attached(reader, *image);
                    LoadPage(reader, images_[index]);
                }
                slot.page.coded = prepare_(*image);
                slot.page.image = std::move(image);
            } catch (...) {
                slot.failure = std::current_exception();
            }
            slot.done = true;
            lock.lock();
            slots_[index] = std::move(slot);
            changed_.notify_all();
        }
    }

    const std::vector<fs::path>& images_;
    const TPrepare prepare_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    std::size_t next_;   // the next page to read
    std::size_t taken_;  // the pages before it are the writer's
    std::vector<TSlot> slots_;
    std::vector<std::jthread> threads_;  // last: they end before the rest goes
};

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
    const auto makeOneBit = [&layout](TRasterImage& page) {
        if (layout.Mono != TMono::Off)
            ConvertToMonochrome(page, layout.Mono == TMono::Dither ? TMonoMethod::Dither : TMonoMethod::Threshold);
    };
    std::optional<TPagesAhead> ahead;
    if (settings.CodingThreads > 1 && settings.Format == TOutputFormat::PDF && images.size() > 2 &&
        (compression == pdfFlate || compression == pdfAuto)) {
        // The coders read the parameters as they are now; the writer's
        // own change as it writes each page.
        // Each thread holds up to two pages (tens of MB each at high
        // resolutions); past eight the one writer is the bottleneck anyway.
        constexpr unsigned MaxCodingThreads = 8;
        ahead.emplace(images, 1, std::min(settings.CodingThreads, MaxCodingThreads),
                      [makeOneBit, compression, params = io.Params](TRasterImage& page) {
                          makeOneBit(page);
                          return CodePageAheadForPDF(page, compression, params);
                      });
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (stop.stop_requested()) return TDocumentOutcome::Aborted;
        // One page image at a time; the loader's attachment ends before the image goes.
        std::unique_ptr<TRasterImage> page;
        std::optional<TCodedPage> coded;
        if (i == 0) {
            page = std::move(first);
            makeOneBit(*page);
        } else if (ahead) {
            auto taken = ahead->Take(i);
            page = std::move(taken.image);
            coded = std::move(taken.coded);
        } else {
            page = std::make_unique<TRasterImage>();
            const TAttachedImage attached(io, *page);
            LoadPage(io, images[i]);
            makeOneBit(*page);
        }
        document->AppendPage(*page,
                             {compression, text != nullptr ? &text->Pages[i] : nullptr, coded ? &*coded : nullptr});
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
