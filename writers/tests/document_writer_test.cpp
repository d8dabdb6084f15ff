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
        TPageIO io(image.get());
        {
            const auto writer = c.make(io);
            writer->SetPaper(842, 595, "A4");
            writer->SetCompression(c.code);
            writer->Create(out / "doc");
            writer->SetCompression(c.code);
            writer->AppendPage();
            writer->Close();
        }
        EXPECT_NE(test::ReadFile(out / "doc").find("/CCITTFaxDecode"), std::string::npos) << c.name;
        std::string log;
        const test::Picture page = test::Render(c.renderer, out / "doc", 1, out / "page", 0, 0, &log);
        EXPECT_EQ(page.width, 842) << c.name << "\n" << log;
        EXPECT_EQ(page.height, 595) << c.name << "\n" << log;
    }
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
        TPageIO io(image.get());
        {
            const auto writer = make(io);
            writer->Create(out / "doc");
            writer->AppendPage();
        }
        EXPECT_FALSE(io.PDFFileOpen() || io.PSFileOpen()) << name;
        EXPECT_EQ(test::ReadFile(out / "doc"), "old") << name;
        EXPECT_EQ(out.Files(), std::vector<std::string>{"doc"}) << name;
    }
}

}  // namespace
}  // namespace pressmark
