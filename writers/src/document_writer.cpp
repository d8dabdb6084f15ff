// The PDF and the PostScript side of TPageIO as DocumentWriters.
#include "pressmark/writers/document_writer.h"

namespace pressmark {
namespace {

// Attaches a page's image and text to the I/O object for one append, and
// gives the I/O object back as it was on every way out.
class TPageAttachment {
public:
    // The member initializers save the I/O object's current pointers before the body overwrites
    // them, and the destructor puts them back. The I/O object therefore never keeps pointers to
    // this page's image or text after the append, not even when the append throws.
    TPageAttachment(TPageIO& io, TRasterImage& image, const TPageSettings& settings)
        : io_(io), image_(io.Image), text_(io.PageText), coded_(io.PageCoded) {
        io_.Image = &image;
        io_.PageText = settings.Text;
        io_.PageCoded = settings.Coded;
    }
    ~TPageAttachment() {
        io_.Image = image_;
        io_.PageText = text_;
        io_.PageCoded = coded_;
    }
    TPageAttachment(const TPageAttachment&) = delete;
    TPageAttachment& operator=(const TPageAttachment&) = delete;

private:
    TPageIO& io_;
    TRasterImage* image_;
    const TPageText* text_;
    TCodedPage* coded_;
};

// Only forwards to the I/O object's PDF calls. The destructor calls AbandonPDFFile whether or not
// Close ran.
class PDFDocumentWriter final : public DocumentWriter {
public:
    explicit PDFDocumentWriter(TPageIO& io) : io_(io) {}
    ~PDFDocumentWriter() override { io_.AbandonPDFFile(); }

    // The PDF side ignores the media name; only the PostScript writer stores it.
    void SetPaper(std::int32_t width, std::int32_t height, std::string_view) override {
        io_.Params.PDFPaperWidth = width;
        io_.Params.PDFPaperHeight = height;
    }
    void SetCompression(std::uint8_t code) override { io_.Params.PDFCompression = code; }
    void Create(const std::string& fileName) override { io_.CreatePDFFile(fileName); }
    // `attached` must outlive the AppendPDFPage call. The page's compression overwrites what
    // SetCompression stored, and because it is not restored, it stays in force after the append.
    void AppendPage(TRasterImage& image, TPageSettings settings) override {
        const TPageAttachment attached(io_, image, settings);
        io_.Params.PDFCompression = settings.Compression;
        io_.AppendPDFPage();
    }
    void Close() override { io_.ClosePDFFile(); }
    void Abandon() noexcept override { io_.AbandonPDFFile(); }

private:
    TPageIO& io_;
};

class PSDocumentWriter final : public DocumentWriter {
public:
    explicit PSDocumentWriter(TPageIO& io) : io_(io) {}
    ~PSDocumentWriter() override { io_.AbandonPSFile(); }

    // The media name is copied, since the view may not outlive this call.
    void SetPaper(std::int32_t width, std::int32_t height, std::string_view mediaName) override {
        io_.Params.PSPaperWidth = width;
        io_.Params.PSPaperHeight = height;
        io_.Params.PSMediaName = std::string(mediaName);
    }
    void SetCompression(std::uint8_t code) override { io_.Params.PSCompression = code; }
    void Create(const std::string& fileName) override { io_.CreatePSFile(fileName); }
    // Mirrors the PDF append: the page's compression stays in Params after the page is written.
    void AppendPage(TRasterImage& image, TPageSettings settings) override {
        const TPageAttachment attached(io_, image, settings);
        io_.Params.PSCompression = settings.Compression;
        io_.AppendPSPage();
    }
    void Close() override { io_.ClosePSFile(); }
    void Abandon() noexcept override { io_.AbandonPSFile(); }

private:
    TPageIO& io_;
};

}  // namespace

// The writer keeps a reference to `io`, so `io` must outlive it.
std::unique_ptr<DocumentWriter> MakePDFDocumentWriter(TPageIO& io) { return std::make_unique<PDFDocumentWriter>(io); }

std::unique_ptr<DocumentWriter> MakePSDocumentWriter(TPageIO& io) { return std::make_unique<PSDocumentWriter>(io); }

}  // namespace pressmark
