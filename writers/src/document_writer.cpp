// The PDF and the PostScript side of TPageIO as DocumentWriters.
#include "pressmark/writers/document_writer.h"

namespace pressmark {
namespace {

class PDFDocumentWriter final : public DocumentWriter {
public:
    explicit PDFDocumentWriter(TPageIO& io) : io_(io) {}
    ~PDFDocumentWriter() override { io_.AbandonPDFFile(); }

    void SetPaper(std::int32_t width, std::int32_t height, std::string_view) override {
        io_.Params.PDFPaperWidth = width;
        io_.Params.PDFPaperHeight = height;
    }
    void SetCompression(std::uint8_t code) override { io_.Params.PDFCompression = code; }
    void Create(const std::string& fileName) override { io_.CreatePDFFile(fileName); }
    void AppendPage() override { io_.AppendPDFPage(); }
    void Close() override { io_.ClosePDFFile(); }
    void Abandon() noexcept override { io_.AbandonPDFFile(); }

private:
    TPageIO& io_;
};

class PSDocumentWriter final : public DocumentWriter {
public:
    explicit PSDocumentWriter(TPageIO& io) : io_(io) {}
    ~PSDocumentWriter() override { io_.AbandonPSFile(); }

    void SetPaper(std::int32_t width, std::int32_t height, std::string_view mediaName) override {
        io_.Params.PSPaperWidth = width;
        io_.Params.PSPaperHeight = height;
        io_.Params.PSMediaName = std::string(mediaName);
    }
    void SetCompression(std::uint8_t code) override { io_.Params.PSCompression = code; }
    void Create(const std::string& fileName) override { io_.CreatePSFile(fileName); }
    void AppendPage() override { io_.AppendPSPage(); }
    void Close() override { io_.ClosePSFile(); }
    void Abandon() noexcept override { io_.AbandonPSFile(); }

private:
    TPageIO& io_;
};

}  // namespace

std::unique_ptr<DocumentWriter> MakePDFDocumentWriter(TPageIO& io) { return std::make_unique<PDFDocumentWriter>(io); }

std::unique_ptr<DocumentWriter> MakePSDocumentWriter(TPageIO& io) { return std::make_unique<PSDocumentWriter>(io); }

}  // namespace pressmark
