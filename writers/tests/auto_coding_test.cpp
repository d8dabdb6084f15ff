// The automatic compression on generated slides of each kind: the coding it
// picks, read back from the file by poppler (pdfimages -list), and every page
// decoded by independent programs: lossless codings pixel for pixel (poppler,
// mupdf and ghostscript for PDF, ghostscript for PostScript), a JPEG within
// the similarity rule against the slide it was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "pressmark/imaging/image_params.h"
#include "pressmark/imaging/similarity.h"
#include "pressmark/writers/compression_codes.h"
#include "pressmark/writers/page_coding.h"
#include "pressmark/writers/pdf_document.h"
#include "pressmark/writers/ps_document.h"
#include "test_support.h"

namespace pressmark {
namespace {

using test::Renderer;
using test::Rgb;

// A small integer hash, for texture that no encoder can predict.
int Noise(int x, int y) {
    unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<int>((h ^ (h >> 16)) & 0xFF);
}

std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Yellow title and text bars on blue: a slide of exactly two colours.
Rgb TwoColourSlide(int x, int y) {
    const bool text = (y > 10 && y < 22 && x > 12 && x < 180) || (y > 40 && y < 46 && (x / 6) % 3 != 0);
    return text ? Rgb{250, 220, 20} : Rgb{20, 40, 160};
}

// 200 flat colours in bands and boxes: a chart or diagram.
Rgb TwoHundredColourSlide(int x, int y) {
    const int band = (x / 8 + (y / 6) * 25) % 200;
    return {static_cast<std::uint8_t>(band), static_cast<std::uint8_t>(255 - band),
            static_cast<std::uint8_t>((band * 7) % 256)};
}

// A photograph: smooth light, shapes of colour and grain everywhere.
Rgb PhotoSlide(int x, int y) {
    const double light = 90 + 60 * std::sin(x / 11.0) * std::cos(y / 7.7);
    const double grain = (Noise(x, y) - 128) / 64.0;
    return {Clamp(light + 70 + grain), Clamp(light + 20 * std::sin(y / 9.0) + grain), Clamp(180 - light / 2 + grain)};
}

// Dark anti-aliased strokes over a soft gradient: text as an office renders it.
Rgb AntiAliasedTextSlide(int x, int y) {
    const Rgb background{static_cast<std::uint8_t>(235 - y / 3), static_cast<std::uint8_t>(240 - x / 10), 250};
    // Coverage of slanted strokes 2.5 pixels wide, from 4 x 4 samples.
    int covered = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
            const double row = std::fmod(py, 16.0), along = std::fmod(px + py * 0.3, 9.0);
            covered += (row > 4 && row < 13 && along < 2.5) ? 1 : 0;
        }
    const double a = covered / 16.0;
    return {Clamp(background.r * (1 - a) + 30 * a), Clamp(background.g * (1 - a) + 30 * a),
            Clamp(background.b * (1 - a) + 90 * a)};
}

struct SlideCase {
    const char* name;
    Rgb (*pixel)(int, int);
    std::vector<std::string> codings;  // what the rule allows
    const char* listedEncoding;        // pdfimages -list's "enc" column for the first allowed coding
    const char* listedColour;          // and its "color" column
};

const SlideCase kSlides[] = {
    {"two colours", TwoColourSlide, {"g4"}, "ccitt", "index"},
    {"200 colours", TwoHundredColourSlide, {"indexed"}, "image", "index"},
    {"photograph", PhotoSlide, {"jpeg"}, "jpeg", "rgb"},
    {"anti-aliased text", AntiAliasedTextSlide, {"flate", "jpeg"}, nullptr, "rgb"},
};

std::string WriteOnePage(const testing::TempFolder& dir, const std::string& name, bool pdf, TRasterImage& image,
                         TImageParams& params) {
    MemoryFile out;
    TProgressRecord progress;
    if (pdf) {
        auto document = PDFBeginDocument();
        PDFAddPage(*document, image, params, progress);
        PDFEndDocument(std::move(document), out, params);
    } else {
        auto handle = PSBeginDocument(out, params);
        PSAddPage(*handle, out, image, params, progress);
        PSEndDocument(std::move(handle), out);
    }
    const std::string path = dir / (name + (pdf ? ".pdf" : ".ps"));
    test::WriteFile(path, out.data());
    return path;
}

// The first image row of `pdfimages -list`: its columns by name.
std::map<std::string, std::string> ListedImage(const std::string& path) {
    std::string output;
    EXPECT_EQ(test::Run({"pdfimages", "-list", path}, &output), 0) << output;
    std::istringstream lines(output);
    std::string header, rule, row;
    std::getline(lines, header);
    std::getline(lines, rule);
    std::getline(lines, row);
    std::istringstream names(header), values(row);
    std::map<std::string, std::string> columns;
    for (std::string name, value; names >> name && values >> value;) columns[name] = value;
    return columns;
}

std::unique_ptr<TRasterImage> FromPicture(const test::Picture& picture) {
    auto image = std::make_unique<TRasterImage>(locMemory);
    image->Allocate(picture.width, picture.height, plRGB24);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const Rgb& c = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            std::uint8_t* p = image->RowAddress(y) + 3 * x;
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    return image;
}

// What poppler's pdfimages gives for a 1-bit image: the bits as a PBM, palette
// not applied (a set bit shows black). The bit is the index, and the palette
// lists the colours in the order they first appear (top row first), so the
// first colour of the slide shows white and the other black.
std::vector<Rgb> IndexBitsOf(const std::vector<Rgb>& pixels) {
    std::vector<Rgb> bits;
    for (const Rgb& p : pixels) bits.push_back(p == pixels.front() ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    return bits;
}

TEST(AutoCoding, EachKindOfSlideGetsItsCodingAndReadsBackWithinTheRule) {
    const testing::TempFolder dir;
    for (const SlideCase& slide : kSlides) {
        // A width that is not a multiple of 8, so row padding and packed indices show.
        auto image = test::ColourImage(203, 96, slide.pixel);
        const auto expected = test::PixelsOf(*image);
        for (const bool pdf : {true, false}) {
            SCOPED_TRACE(std::string(slide.name) + (pdf ? " in PDF" : " in PostScript"));
            TImageParams params;
            params.PDFPaperWidth = params.PSPaperWidth = image->Width();
            params.PDFPaperHeight = params.PSPaperHeight = image->Height();
            params.PDFCompression = pdfAuto;
            params.PSCompression = psAuto;
            const std::string path = WriteOnePage(dir, slide.name, pdf, *image, params);
            const std::string coding = params.LastPageCoding;
            ASSERT_NE(std::find(slide.codings.begin(), slide.codings.end(), coding), slide.codings.end())
                << "coded as " << coding;
            EXPECT_EQ(params.LastPageJpegQuality != 0, coding == "jpeg");
            if (pdf) {
                std::string output;
                EXPECT_EQ(test::Run({"qpdf", "--check", path}, &output), 0) << output;
                const auto listed = ListedImage(path);
                if (coding == slide.codings.front() && slide.listedEncoding != nullptr)
                    EXPECT_EQ(listed.at("enc"), slide.listedEncoding);
                EXPECT_EQ(listed.at("color"), slide.listedColour);
            } else {
                // Flate is LanguageLevel 3; G4 and JPEG pages are Level 2.
                const bool flate = coding == "indexed" || coding == "flate";
                EXPECT_NE(test::ReadFile(path).find(flate ? "%%LanguageLevel: 3" : "%%LanguageLevel: 2"),
                          std::string::npos);
            }
            const std::vector<Renderer> renderers = pdf ? std::vector{Renderer::Poppler, Renderer::MuPDF,
                                                                      Renderer::Ghostscript}
                                                        : std::vector{Renderer::Ghostscript};
            for (const Renderer renderer : renderers) {
                SCOPED_TRACE(test::NameOf(renderer));
                std::string log;
                const auto picture = test::Render(renderer, path, 1, path, image->Width(), image->Height(), &log);
                ASSERT_EQ(picture.width, image->Width()) << log;
                ASSERT_EQ(picture.height, image->Height()) << log;
                if (coding != "jpeg") {
                    const bool bits = coding == "g4" && renderer == Renderer::Poppler;
                    EXPECT_EQ(test::Compare(picture.pixels, bits ? IndexBitsOf(expected) : expected).differing, 0u);
                    continue;
                }
                const TSimilarity similarity = BlockSimilarity(*image, *FromPicture(picture));
                EXPECT_GE(similarity.Luma, AutoMinLumaSimilarity);
                EXPECT_GE(similarity.Blue, AutoMinChromaSimilarity);
                EXPECT_GE(similarity.Red, AutoMinChromaSimilarity);
            }
        }
    }
}

// One document of every kind of page: each page keeps its own coding, and a
// PostScript document begun as Level 2 is raised to 3 by its first Flate page.
TEST(AutoCoding, MixedDocumentKeepsEachPagesCoding) {
    const testing::TempFolder dir;
    std::vector<std::unique_ptr<TRasterImage>> pages;
    for (const SlideCase& slide : kSlides) pages.push_back(test::ColourImage(120, 90, slide.pixel));
    pages.push_back(test::BitImage(120, 90, test::BitPixel));  // a 1-bit page (--mono) as G4 too
    for (const bool pdf : {true, false}) {
        SCOPED_TRACE(pdf ? "PDF" : "PostScript");
        TImageParams params;
        params.PDFPaperWidth = params.PSPaperWidth = 120;
        params.PDFPaperHeight = params.PSPaperHeight = 90;
        params.PDFCompression = pdfAuto;
        params.PSCompression = psAuto;
        MemoryFile out;
        TProgressRecord progress;
        std::vector<std::string> codings;
        if (pdf) {
            auto document = PDFBeginDocument();
            for (auto& page : pages) {
                PDFAddPage(*document, *page, params, progress);
                codings.push_back(params.LastPageCoding);
            }
            PDFEndDocument(std::move(document), out, params);
        } else {
            auto handle = PSBeginDocument(out, params);
            for (auto& page : pages) {
                PSAddPage(*handle, out, *page, params, progress);
                codings.push_back(params.LastPageCoding);
            }
            PSEndDocument(std::move(handle), out);
        }
        EXPECT_EQ(codings.front(), "g4");
        EXPECT_EQ(codings[1], "indexed");
        EXPECT_EQ(codings.back(), "g4");
        const std::string path = dir / (pdf ? "mixed.pdf" : "mixed.ps");
        test::WriteFile(path, out.data());
        if (!pdf) EXPECT_NE(test::ReadFile(path).find("%%LanguageLevel: 3"), std::string::npos);
        for (const Renderer renderer :
             pdf ? std::vector{Renderer::MuPDF, Renderer::Ghostscript} : std::vector{Renderer::Ghostscript}) {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                if (codings[i] == "jpeg") continue;
                SCOPED_TRACE(std::string(test::NameOf(renderer)) + " page " + std::to_string(i + 1));
                std::string log;
                const auto picture = test::Render(renderer, path, static_cast<int>(i + 1), path, 120, 90, &log);
                ASSERT_EQ(picture.width, 120) << log;
                EXPECT_EQ(test::Compare(picture.pixels, test::PixelsOf(*pages[i])).differing, 0u);
            }
        }
    }
}

// Palettes of 3, 5 and 17 colours are written with 2, 4 and 8 bits an index;
// each must still come back exact (the packing is where a fault would show).
TEST(AutoCoding, SmallPalettesPackIndicesAndStayExact) {
    const testing::TempFolder dir;
    for (const int colours : {1, 3, 4, 5, 16, 17, 256}) {
        SCOPED_TRACE(std::to_string(colours) + " colours");
        auto image = test::ColourImage(37, 11, [colours](int x, int y) {
            const int i = (x * 3 + y * 5) % colours;
            return Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 77};
        });
        TImageParams params;
        params.PDFPaperWidth = 37;
        params.PDFPaperHeight = 11;
        params.PDFCompression = pdfAuto;
        const std::string path = WriteOnePage(dir, std::to_string(colours), true, *image, params);
        EXPECT_EQ(params.LastPageCoding, colours <= 2 ? "g4" : "indexed");
        const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
        EXPECT_EQ(ListedImage(path).at("bpc"), std::to_string(bits));
        for (const Renderer renderer : {Renderer::Poppler, Renderer::MuPDF, Renderer::Ghostscript}) {
            std::string log;
            const auto picture = test::Render(renderer, path, 1, path, 37, 11, &log);
            ASSERT_EQ(picture.width, 37) << test::NameOf(renderer) << log;
            const auto expected = test::PixelsOf(*image);
            const bool bits = colours <= 2 && renderer == Renderer::Poppler;
            EXPECT_EQ(test::Compare(picture.pixels, bits ? IndexBitsOf(expected) : expected).differing, 0u)
                << test::NameOf(renderer);
        }
    }
}

}  // namespace
}  // namespace pressmark
