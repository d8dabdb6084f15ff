// Every page layout with every compression code, in both formats, read back
// by independent programs: qpdf checks each PDF's structure; poppler, mupdf
// and ghostscript render the PDFs, ghostscript the PostScript. The paper
// equals the image size, so at 72 dpi one image pixel is one device pixel
// and lossless pages must come back pixel for pixel.
#include <gtest/gtest.h>

#include "pressmark/imaging/image_params.h"
#include "pressmark/writers/compression_codes.h"
#include "pressmark/writers/pdf_document.h"
#include "pressmark/writers/ps_document.h"
#include "test_support.h"

namespace pressmark {
namespace {

using test::Renderer;

enum class Format { PDF, PS };

// One row of the case table. code is the value handed to whichever writer format names, so one
// number means different encodings in the two formats: JPEG is PDF code 4 but PS code 3. lossy
// swaps the pixel-exact check for a PSNR bound.
struct RenderCase {
    const char* name;
    Format format;
    bool oneBit;
    std::uint8_t code;
    bool lossy;
};

// PDF codes 0 to 6 and PS codes 0 to 5, each paired with a 1-bit and a colour page. The PS 1-bit
// JPEG row is marked lossy because that page is encoded through a colour copy.
constexpr RenderCase kCases[] = {
    {"PDF 1-bit uncompressed", Format::PDF, true, 0, false},
    {"PDF 1-bit run-length", Format::PDF, true, 1, false},
    {"PDF 1-bit G4", Format::PDF, true, 2, false},
    {"PDF 1-bit G3", Format::PDF, true, 3, false},
    {"PDF 1-bit code 4 (G3)", Format::PDF, true, 4, false},
    {"PDF 1-bit LZW", Format::PDF, true, 5, false},
    {"PDF colour code 0", Format::PDF, false, 0, false},
    {"PDF colour code 1", Format::PDF, false, 1, false},
    {"PDF colour code 2", Format::PDF, false, 2, false},
    {"PDF colour code 3", Format::PDF, false, 3, false},
    {"PDF colour JPEG", Format::PDF, false, 4, true},
    {"PDF colour LZW", Format::PDF, false, 5, false},
    {"PDF 1-bit Flate", Format::PDF, true, 6, false},
    {"PDF colour Flate", Format::PDF, false, 6, false},
    {"PS 1-bit run-length", Format::PS, true, 0, false},
    {"PS 1-bit G4", Format::PS, true, 1, false},
    {"PS 1-bit G3", Format::PS, true, 2, false},
    {"PS 1-bit JPEG (colour copy)", Format::PS, true, 3, true},
    {"PS colour run-length", Format::PS, false, 0, false},
    {"PS colour code 1", Format::PS, false, 1, false},
    {"PS colour code 2", Format::PS, false, 2, false},
    {"PS colour JPEG", Format::PS, false, 3, true},
    {"PS 1-bit LZW", Format::PS, true, 4, false},
    {"PS colour LZW", Format::PS, false, 4, false},
    {"PS 1-bit Flate", Format::PS, true, 5, false},
    {"PS colour Flate", Format::PS, false, 5, false},
};

// Builds the whole document in memory with one params object shared by every page, so a writer can
// leave results in it, such as LastPageCoding. It then saves the bytes under dir, with the
// extension set by format, and returns that path.
std::string WriteDocument(const testing::TempFolder& dir, const std::string& name, Format format,
                          const std::vector<TRasterImage*>& pages, TImageParams& params) {
    MemoryFile out;
    TProgressRecord progress;
    if (format == Format::PDF) {
        auto document = PDFBeginDocument();
        for (auto* page : pages) PDFAddPage(*document, *page, params, progress);
        // The PDF writer receives out only at the end, when the moved document is written whole.
        // The PostScript branch writes into out as it begins, as each page is added and as it
        // ends.
        PDFEndDocument(std::move(document), out, params);
    } else {
        auto handle = PSBeginDocument(out, params);
        for (auto* page : pages) PSAddPage(*handle, out, *page, params, progress);
        PSEndDocument(std::move(handle), out);
    }
    // Each case writes to a file named after it. The empty-document test reuses the name "empty",
    // but its two files differ by extension.
    const std::string path = dir / (name + (format == Format::PDF ? ".pdf" : ".ps"));
    test::WriteFile(path, out.data());
    return path;
}

// Every renderer listed here must pass every page, so adding one tightens every test in this file.
std::vector<Renderer> RenderersFor(Format format) {
    if (format == Format::PDF) return {Renderer::Poppler, Renderer::MuPDF, Renderer::Ghostscript};
    return {Renderer::Ghostscript};
}

// Mean colour of a rectangle.
test::Rgb Mean(const test::Picture& p, int x0, int y0, int x1, int y1) {
    // Sums each channel in double over the half-open rectangle [x0, x1) x [y0, y1), then truncates
    // the mean to a byte: 170.9 becomes 170.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            // Pixels are row-major, so (x, y) sits at index y * width + x. y is widened to size_t
            // before the multiply.
            const auto& c = p.pixels[static_cast<std::size_t>(y) * p.width + x];
            r += c.r, g += c.g, b += c.b;
        }
    return {std::uint8_t(r / n), std::uint8_t(g / n), std::uint8_t(b / n)};
}

void ExpectValidPDF(const std::string& path, const char* name) {
    std::string output;
    // Exit status 0 from qpdf --check counts as a pass. Its output is printed only when the check
    // fails.
    EXPECT_EQ(test::Run({"qpdf", "--check", path}, &output), 0) << name << "\n" << output;
}

TEST(Render, EveryLayoutAndCodeInBothFormats) {
    const testing::TempFolder dir;
    // A width that is not a multiple of 8, so row padding shows.
    auto colour = test::ColourImage(203, 61, [](int x, int y) { return test::SlidePixel(x % 128, y); });
    auto smooth = test::ColourImage(203, 61, test::SmoothSlidePixel);  // JPEG's case
    auto bits = test::BitImage(203, 61, test::BitPixel);
    for (const auto& c : kCases) {
        // 1-bit cases always use bits, even the lossy PS JPEG one. Only lossy colour cases take
        // smooth.
        TRasterImage& image = c.oneBit ? *bits : c.lossy ? *smooth : *colour;
        TImageParams params;
        // Both formats' fields are set, so the same params serves whichever writer the case names.
        params.PDFPaperWidth = params.PSPaperWidth = image.Width();
        params.PDFPaperHeight = params.PSPaperHeight = image.Height();
        params.PDFCompression = params.PSCompression = c.code;
        const std::string path = WriteDocument(dir, c.name, c.format, {&image}, params);
        if (c.format == Format::PDF) ExpectValidPDF(path, c.name);

        const auto expected = test::PixelsOf(image);
        for (const Renderer renderer : RenderersFor(c.format)) {
            std::string log;
            const auto picture = test::Render(renderer, path, 1, path, image.Width(), image.Height(), &log);
            SCOPED_TRACE(std::string(c.name) + " by " + test::NameOf(renderer));
            // A renderer that returns another size stops the case here, before any pixel
            // comparison.
            ASSERT_EQ(picture.width, image.Width()) << log;
            ASSERT_EQ(picture.height, image.Height()) << log;
            const auto difference = test::Compare(picture.pixels, expected);
            // Lossless cases allow no differing pixel. Lossy ones need a PSNR of at least 30 over
            // the whole page.
            if (!c.lossy) {
                EXPECT_EQ(difference.differing, 0u);
            } else {
                EXPECT_GE(difference.psnr, 30.0);
                if (!c.oneBit) {
                    // The red bar stays red: channel order survives encoding.
                    const auto bar = Mean(picture, 0, 2, image.Width(), 10);
                    EXPECT_GT(bar.r, 170);
                    EXPECT_LT(bar.g, 60);
                    EXPECT_LT(bar.b, 70);
                }
            }
        }
    }
}

// A Flate page takes the smallest lossless form its colours allow: grey
// levels, palette indices or RGB. Each must come back pixel for pixel, and
// the reduced forms must be what the document holds.
TEST(Render, FlatePagesInEachColourForm) {
    const testing::TempFolder dir;
    // All three channels are equal, and the level is (5x + 3y) mod 256. At (202, 60) that is 1190
    // mod 256 = 166.
    const auto grey = [](int x, int y) {
        const auto level = static_cast<std::uint8_t>((x * 5 + y * 3) % 256);  // anti-aliased text: many greys
        return test::Rgb{level, level, level};
    };
    // Repeats a 60 x 40 tile, so the image holds no more colours than that tile. The writer is
    // expected to give it an Indexed colour space.
    const auto fewColours = [](int x, int y) { return test::SlidePixel(x % 60 + 101, y % 40 + 61); };
    const auto manyColours = [](int x, int y) { return test::SlidePixel(x % 128, y); };
    struct Case {
        const char* name;
        std::function<test::Rgb(int, int)> pixel;
        // Searched for in the raw file. The Indexed entry stops after its base space, so the text
        // after that in the array is not compared.
        const char* colourSpace;
    } const cases[] = {
        {"grey", grey, "/ColorSpace /DeviceGray\n/BitsPerComponent 8\n"},
        {"few colours", fewColours, "/ColorSpace [/Indexed /DeviceRGB "},
        {"many colours", manyColours, "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = test::ColourImage(203, 61, c.pixel);
        TImageParams params;
        params.PDFPaperWidth = image->Width();
        params.PDFPaperHeight = image->Height();
        params.PDFCompression = pdfFlate;
        const std::string path = WriteDocument(dir, c.name, Format::PDF, {image.get()}, params);
        ExpectValidPDF(path, c.name);
        EXPECT_NE(test::ReadFile(path).find(c.colourSpace), std::string::npos);
        // The writer reports through params the coding it chose, so this check must come after
        // writing.
        EXPECT_EQ(params.LastPageCoding, "flate");
        for (const Renderer renderer : RenderersFor(Format::PDF)) {
            SCOPED_TRACE(test::NameOf(renderer));
            std::string log;
            const auto picture = test::Render(renderer, path, 1, path, image->Width(), image->Height(), &log);
            ASSERT_EQ(picture.width, image->Width()) << log;
            EXPECT_EQ(test::Compare(picture.pixels, test::PixelsOf(*image)).differing, 0u);
        }
    }
}

// Three different pages come out in the order they were added.
TEST(Render, ThreePagesInOrder) {
    const testing::TempFolder dir;
    auto first = test::ColourImage(64, 48, [](int x, int y) { return test::SlidePixel(x, y); });
    auto second = test::BitImage(64, 48, test::BitPixel);
    auto third = test::ColourImage(64, 48, [](int x, int y) { return test::SlidePixel(63 - x, 47 - y); });
    const std::vector<TRasterImage*> pages{first.get(), second.get(), third.get()};
    for (const Format format : {Format::PDF, Format::PS}) {
        TImageParams params;
        params.PDFPaperWidth = params.PSPaperWidth = 64;
        params.PDFPaperHeight = params.PSPaperHeight = 48;
        params.PDFCompression = 2;  // G4 for 1-bit, plain RGB for colour
        params.PSCompression = 1;   // G4 for 1-bit, run-length for colour
        // One path per format, since "three" gets .pdf or .ps.
        const std::string path = WriteDocument(dir, "three", format, pages, params);
        if (format == Format::PDF) ExpectValidPDF(path, "three pages");
        for (const Renderer renderer : RenderersFor(format)) {
            // Each page is rendered on its own and compared with the image added at that position,
            // so swapped or repeated pages fail.
            for (int page = 1; page <= 3; ++page) {
                SCOPED_TRACE(std::string(format == Format::PDF ? "PDF" : "PS") + " page " + std::to_string(page) +
                             " by " + test::NameOf(renderer));
                std::string log;
                const auto picture = test::Render(renderer, path, page, path, 64, 48, &log);
                ASSERT_EQ(picture.width, 64) << log;
                EXPECT_EQ(test::Compare(picture.pixels, test::PixelsOf(*pages[page - 1])).differing, 0u);
            }
        }
    }
}

// An empty document is still a valid PDF (empty page tree) and a PostScript
// file ghostscript runs without error.
TEST(Render, EmptyDocumentsAreValid) {
    const testing::TempFolder dir;
    TImageParams params;
    // params is left at its defaults for both empty documents.
    ExpectValidPDF(WriteDocument(dir, "empty", Format::PDF, {}, params), "empty");
    std::string output;
    // The nullpage device runs the file without producing pages. -dBATCH and -dNOPAUSE end the run
    // without waiting for input, and -dSAFER is Ghostscript's restricted file-access mode.
    EXPECT_EQ(test::Run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage",
                         WriteDocument(dir, "empty", Format::PS, {}, params)},
                        &output),
              0)
        << output;
    // Success needs exit status 0 and no printed output at all.
    EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace pressmark
