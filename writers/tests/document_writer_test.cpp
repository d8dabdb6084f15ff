// DocumentWriter: both formats behind one face. What a caller sets reaches
// the document (read back by programs we did not write), and a writer that
// goes away unclosed leaves the target as it was.
#include <gtest/gtest.h>

#include "pressmark/writers/document_writer.h"
#include "test_support.h"

namespace pressmark {
namespace {

using pressmark::testing::TempFolder;
using MakeWriter = std::unique_ptr<DocumentWriter> (*)(TPageIO&);

// A turned A4 paper with its medium named, and G4 pages: the page comes back
// 842 x 595 points from mupdf and from ghostscript (which takes the size from
// the PostScript setup that the medium name asks for).
TEST(DocumentWriter, PaperAndCompressionReachEitherFormat) {
    struct Case {
        const char* name;
        MakeWriter make;
        std::uint8_t code;
        test::Renderer renderer;
    };
    const Case cases[] = {
        {"PDF", MakePDFDocumentWriter, pdfG4, test::Renderer::MuPDF},
        {"PostScript", MakePSDocumentWriter, psG4, test::Renderer::Ghostscript},
    };
    for (const auto& c : cases) {
        TempFolder out;
        const auto image = test::BitImage(100, 75, test::BitPixel);
        TPageIO io;
        {
            const auto writer = c.make(io);
            writer->SetPaper(842, 595, "A4");
            writer->SetCompression(c.code);
            writer->Create(out / "doc");
            writer->AppendPage(*image, {c.code});
            writer->Close();
        }
        EXPECT_NE(test::ReadFile(out / "doc").find("/CCITTFaxDecode"), std::string::npos) << c.name;
        std::string log;
        const test::Picture page = test::Render(c.renderer, out / "doc", 1, out / "page", 0, 0, &log);
        EXPECT_EQ(page.width, 842) << c.name << "\n" << log;
        EXPECT_EQ(page.height, 595) << c.name << "\n" << log;
    }
}

// The record's defaults are set below the writers, by number: they are the
// writers' Group 4 codes.
TEST(DocumentWriter, AFreshRecordAsksBothFormatsForGroup4) {
    const TPageIO io;
    EXPECT_EQ(io.Params.PDFCompression, pdfG4);
    EXPECT_EQ(io.Params.PSCompression, psG4);
}

// A 1-bit PDF page asked for JPEG is written with Group 3 and the I/O
// object's record keeps that code; the caller's settings are its own, so the
// colour page after it is still JPEG-coded, as asked.
TEST(DocumentWriter, APageTheWriterCannotCodeAsAskedLeavesTheNextPageAsAsked) {
    TempFolder out;
    const auto bits = test::BitImage(64, 48, test::BitPixel);
    const auto colour = test::ColourImage(64, 48, test::SlidePixel);
    TPageIO io;
    const TPageSettings jpeg{pdfJpeg};
    {
        const auto writer = MakePDFDocumentWriter(io);
        writer->SetCompression(jpeg.Compression);
        writer->Create(out / "doc");
        writer->AppendPage(*bits, jpeg);
        EXPECT_EQ(io.Params.PDFCompression, pdfG3TwoD);
        writer->AppendPage(*colour, jpeg);
        writer->Close();
    }
    EXPECT_EQ(io.Image, nullptr);
    const std::string document = test::ReadFile(out / "doc");
    EXPECT_NE(document.find("/CCITTFaxDecode"), std::string::npos);
    EXPECT_NE(document.find("/DCTDecode"), std::string::npos);
}

// Without Close the writer abandons its document, where the I/O object on its
// own would finish it: the earlier file stays and nothing is left beside it.
TEST(DocumentWriter, UnclosedDocumentLeavesTheTargetAsItWas) {
    const std::pair<const char*, MakeWriter> writers[] = {{"PDF", MakePDFDocumentWriter},
                                                          {"PostScript", MakePSDocumentWriter}};
    for (const auto& [name, make] : writers) {
        TempFolder out;
        const std::uint8_t earlier[] = {'o', 'l', 'd'};
        test::WriteFile(out / "doc", earlier);
        const auto image = test::ColourImage(40, 30, test::SlidePixel);
        TPageIO io;
        {
            const auto writer = make(io);
            writer->Create(out / "doc");
            writer->AppendPage(*image, {});
        }
        EXPECT_FALSE(io.PDFFileOpen() || io.PSFileOpen()) << name;
        EXPECT_EQ(test::ReadFile(out / "doc"), "old") << name;
        EXPECT_EQ(out.Files(), std::vector<std::string>{"doc"}) << name;
    }
}

}  // namespace
}  // namespace pressmark
