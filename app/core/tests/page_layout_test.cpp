// Paper orientation, placement and 1-bit pages of written documents, seen
// through independent readers: a slide with a coloured mark in each corner is
// rendered by poppler (pdftoppm) and ghostscript, and each mark must sit
// where the layout puts it, the right way up.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "pressmark/app/page_document.h"
#include "pressmark/app/tables.h"
#include "pressmark/testsupport/test_files.h"

namespace pressmark {
namespace {

namespace fs = std::filesystem;
using testing::CommandLine;
using testing::RunProgram;
using testing::Stderr;
using testing::TempFolder;

using Bgr = std::array<std::uint8_t, 3>;
constexpr Bgr kWhite{255, 255, 255}, kRed{0, 0, 255}, kGreen{0, 200, 0}, kBlue{255, 0, 0}, kBlack{0, 0, 0};

// White, with 10 x 10 marks: red top-left, green top-right, blue
// bottom-left, black bottom-right.
void WriteMarkedSlide(const fs::path& path, int w, int h) {
    testing::WriteBmpPixels(path, w, h, [w, h](int x, int y) {
        const bool left = x < 10, right = x >= w - 10, top = y < 10, bottom = y >= h - 10;
        if (top && left) return kRed;
        if (top && right) return kGreen;
        if (bottom && left) return kBlue;
        if (bottom && right) return kBlack;
        return kWhite;
    });
}

struct Rendered {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Bgr At(int x, int y) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
        return {rgb[i + 2], rgb[i + 1], rgb[i]};
    }
};

Rendered ReadPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Header fields, skipping the comment lines ghostscript writes.
    const auto field = [&in] {
        std::string text;
        while (in >> text && text.front() == '#') std::getline(in, text);
        return text;
    };
    Rendered r;
    const std::string magic = field();
    r.width = std::atoi(field().c_str());
    r.height = std::atoi(field().c_str());
    const int max = std::atoi(field().c_str());
    in.get();
    r.rgb.resize(3 * static_cast<std::size_t>(r.width) * r.height);
    in.read(reinterpret_cast<char*>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
    if (magic != "P6" || max != 255 || !in) return {};
    return r;
}

// Page 1 at 72 dpi: one device pixel per point.
Rendered Render(const fs::path& document, bool ghostscript) {
    const fs::path out = document.string() + (ghostscript ? ".gs.ppm" : ".poppler.ppm");
    const std::vector<std::string> command =
        ghostscript ? std::vector<std::string>{"gs",           "-q",
                                               "-dNOPAUSE",    "-dBATCH",
                                               "-dSAFER",      "-sDEVICE=ppmraw",
                                               "-r72",         "-dFirstPage=1",
                                               "-dLastPage=1", "-sOutputFile=" + out.string(),
                                               document}
                    : std::vector<std::string>{"pdftoppm", "-r",
                                               "72",       "-f",
                                               "1",        "-l",
                                               "1",        "-singlefile",
                                               document,   out.string().substr(0, out.string().size() - 4)};
    const auto result = RunProgram(command, Stderr::Merge);
    EXPECT_EQ(result.status, 0) << CommandLine(command) << "\n" << result.output;
    return ReadPpm(out);
}

bool Near(const Bgr& a, const Bgr& b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 40) return false;
    return true;
}

TEST(PageLayout, CornerMarksLandWhereTheLayoutPutsThem) {
    // Expected numbers by hand: an 80 x 60 slide on A6 (297 x 421 pt) is
    // scaled by min(297/80, 421/60) = 3.7125 to 297 x 222; on landscape A6
    // (421 x 297) by min(421/80, 297/60) = 4.95 to 396 x 297, which centred
    // leaves (421 - 396) / 2 = 12 on the left. A 60 x 80 slide with auto
    // orientation keeps portrait A6 at 297 x 396, centred 12 from the
    // bottom, so 13 from the top.
    struct Case {
        const char* name;
        TOutputFormat format;
        TOrientation orientation;
        TPosition position;
        int slideW, slideH;
        int pageW, pageH;  // points = pixels at 72 dpi
        int left, top;     // the drawn image's top-left corner on the page, from the top
        int drawnW, drawnH;
    };
    const Case cases[] = {
        {"PDF portrait top-left", TOutputFormat::PDF, TOrientation::Portrait, TPosition::TopLeft, 80, 60, 297, 421, 0,
         0, 297, 222},
        {"PDF landscape centre", TOutputFormat::PDF, TOrientation::Landscape, TPosition::Centre, 80, 60, 421, 297, 12,
         0, 396, 297},
        {"PDF auto wide slide", TOutputFormat::PDF, TOrientation::Auto, TPosition::TopLeft, 80, 60, 421, 297, 0, 0, 396,
         297},
        {"PDF auto tall slide centre", TOutputFormat::PDF, TOrientation::Auto, TPosition::Centre, 60, 80, 297, 421, 0,
         13, 297, 396},
        {"PS landscape centre", TOutputFormat::PostScript, TOrientation::Landscape, TPosition::Centre, 80, 60, 421, 297,
         12, 0, 396, 297},
        {"PS auto wide slide", TOutputFormat::PostScript, TOrientation::Auto, TPosition::TopLeft, 80, 60, 421, 297, 0,
         0, 396, 297},
    };
    const TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path slide = dir / (std::string(c.name) + ".bmp");
        WriteMarkedSlide(slide, c.slideW, c.slideH);
        const bool pdf = c.format == TOutputFormat::PDF;
        const fs::path document = dir / (std::string(c.name) + (pdf ? ".pdf" : ".ps"));
        TDocumentSettings settings;
        settings.Format = c.format;
        settings.PaperIndex = 6;        // A6
        settings.CompressionIndex = 5;  // Flate
        settings.Layout.Orientation = c.orientation;
        settings.Layout.Position = c.position;
        ASSERT_EQ(WriteImageDocument({slide}, document, settings), TDocumentOutcome::Written);
        if (pdf) {
            EXPECT_TRUE(testing::QpdfAccepts(document));
        }

        std::vector<bool> readers{true};  // ghostscript reads both formats
        if (pdf) readers.push_back(false);
        for (const bool ghostscript : readers) {
            SCOPED_TRACE(ghostscript ? "ghostscript" : "poppler");
            const Rendered page = Render(document, ghostscript);
            ASSERT_EQ(page.width, c.pageW);
            ASSERT_EQ(page.height, c.pageH);
            const double s = double(c.drawnW) / c.slideW;
            const auto at = [&](int sx, int sy) {
                return page.At(c.left + static_cast<int>((sx + 0.5) * s), c.top + static_cast<int>((sy + 0.5) * s));
            };
            EXPECT_TRUE(Near(at(4, 4), kRed));
            EXPECT_TRUE(Near(at(c.slideW - 5, 4), kGreen));
            EXPECT_TRUE(Near(at(4, c.slideH - 5), kBlue));
            EXPECT_TRUE(Near(at(c.slideW - 5, c.slideH - 5), kBlack));
            EXPECT_TRUE(Near(at(c.slideW / 2, c.slideH / 2), kWhite));
            // The margins left by centring stay empty: nothing drawn there.
            if (c.left > 4) {
                EXPECT_TRUE(Near(page.At(c.left / 2, c.pageH / 2), kWhite));
            }
        }
    }
}

// Portrait PostScript says its paper as landscape does (%%DocumentMedia and
// the page size in the setup), so that ghostscript lays each page out on the
// document's paper and not on its own default: rendered with another
// default, the page has the document's size and all four corner marks of
// the slide are on it.
TEST(PageLayout, PortraitPostScriptDeclaresItsPaper) {
    struct Case {
        int paperIndex;
        const char* otherDefault;  // ghostscript's default paper for the run
    };
    const Case cases[] = {{0, "a4"}, {3, "a4"}, {8, "a4"}, {4, "letter"}};
    const TempFolder dir;
    const fs::path slide = dir / "slide.bmp";
    WriteMarkedSlide(slide, 80, 60);
    for (const auto& c : cases) {
        const std::string name(PaperNames[static_cast<std::size_t>(c.paperIndex)]);
        SCOPED_TRACE(name);
        const TPaperSize paper = PaperSizes[static_cast<std::size_t>(c.paperIndex)];
        const fs::path document = dir / (name + ".ps");
        TDocumentSettings settings;
        settings.Format = TOutputFormat::PostScript;
        settings.PaperIndex = c.paperIndex;
        settings.CompressionIndex = 5;  // Flate
        ASSERT_EQ(WriteImageDocument({slide, slide}, document, settings), TDocumentOutcome::Written);
        std::ifstream in(document, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const std::string size = std::to_string(paper.Width) + " " + std::to_string(paper.Height);
        EXPECT_NE(text.find("%%DocumentMedia: " + name + " " + size + " 0 () ()\r\n"), std::string::npos);
        EXPECT_NE(text.find("<< /PageSize [" + size + "] >> setpagedevice\r\n"), std::string::npos);
        EXPECT_EQ(text.find("Orientation"), std::string::npos) << "upright paper needs no orientation";

        // Four points a pixel keeps A0 small.
        const fs::path out = dir / (name + ".ppm");
        const auto result = RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r18",
                                        "-sPAPERSIZE=" + std::string(c.otherDefault), "-dLastPage=1",
                                        "-sOutputFile=" + out.string(), document.string()},
                                       Stderr::Merge);
        ASSERT_EQ(result.status, 0) << result.output;
        const Rendered page = ReadPpm(out);
        EXPECT_NEAR(page.width, paper.Width / 4.0, 1.0);
        EXPECT_NEAR(page.height, paper.Height / 4.0, 1.0);
        const double s = double(paper.Width) / 4 / 80;  // the slide fills the paper's width
        const auto at = [&](int sx, int sy) {
            return page.At(static_cast<int>((sx + 0.5) * s), static_cast<int>((sy + 0.5) * s));
        };
        EXPECT_TRUE(Near(at(4, 4), kRed));
        EXPECT_TRUE(Near(at(75, 4), kGreen));
        EXPECT_TRUE(Near(at(4, 55), kBlue));
        EXPECT_TRUE(Near(at(75, 55), kBlack));
    }
}

TEST(PageLayout, MonoPagesAreOneBitInTheAskedCoding) {
    // pdfimages -list names each image's colour, bits per component and
    // coding as poppler reads them from the file.
    struct Case {
        const char* name;
        TMono mono;
        int compression;       // index into the compression list
        const char* expected;  // color, comp, bpc and enc as pdfimages lists them
    };
    const Case cases[] = {
        {"threshold G4", TMono::Threshold, 2, "gray 1 1 ccitt"},  {"dither G3", TMono::Dither, 1, "gray 1 1 ccitt"},
        {"threshold RLE", TMono::Threshold, 0, "gray 1 1 image"}, {"dither Flate", TMono::Dither, 5, "gray 1 1 image"},
        {"colour Flate", TMono::Off, 5, "rgb 3 8 image"},
    };
    const TempFolder dir;
    const fs::path slide = dir / "slide.bmp";
    testing::WriteBmpPixels(slide, 64, 48, [](int x, int y) {
        return Bgr{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5), 90};
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path document = dir / (std::string(c.name) + ".pdf");
        TDocumentSettings settings;
        settings.CompressionIndex = c.compression;
        settings.Layout.Mono = c.mono;
        ASSERT_EQ(WriteImageDocument({slide, slide}, document, settings), TDocumentOutcome::Written);
        const auto list = RunProgram({"pdfimages", "-list", document});
        ASSERT_EQ(list.status, 0);
        std::istringstream lines(list.output);
        std::string line;
        int images = 0;
        std::getline(lines, line);
        std::getline(lines, line);  // the heading and its rule
        while (std::getline(lines, line)) {
            ++images;
            std::istringstream fields(line);
            std::vector<std::string> field;
            for (std::string f; fields >> f;) field.push_back(f);
            ASSERT_GE(field.size(), 9u) << line;
            EXPECT_EQ(field[5] + " " + field[6] + " " + field[7] + " " + field[8], c.expected) << line;
        }
        EXPECT_EQ(images, 2);
    }
}

// Pages coded ahead of the writer on other threads give the document that
// coding each page in turn gives, byte for byte, for every kind of page the
// codings tell apart (photo-like, few colours, two colours, 1-bit); a page
// that cannot be read fails the document the same way, and leaves nothing.
TEST(PagesCodedAhead, GiveTheDocumentOfPagesCodedInTurn) {
    TempFolder dir;
    std::vector<fs::path> slides;
    const auto slide = [&](const char* name, auto colour) {
        slides.push_back(dir / name);
        testing::WriteBmpPixels(slides.back(), 160, 120, colour);
    };
    slide("photo.bmp", [](int x, int y) {
        return Bgr{static_cast<std::uint8_t>(x * 7 ^ y * 3), static_cast<std::uint8_t>(x + y), 90};
    });
    slide("few.bmp", [](int x, int y) { return (x / 20 + y / 20) % 3 == 0 ? kRed : (x / 20) % 2 ? kGreen : kWhite; });
    slide("two.bmp", [](int x, int y) { return (x * y) % 7 == 0 ? kBlack : kWhite; });
    for (int i = 0; i < 6; ++i)
        slide(("more" + std::to_string(i) + ".bmp").c_str(), [i](int x, int y) {
            return Bgr{static_cast<std::uint8_t>(x * i), static_cast<std::uint8_t>(y * 2), 40};
        });
    const auto masked = [](const fs::path& document) {
        return std::regex_replace(testing::ReadBytes(document), std::regex(R"(D:\d{14}[^)]*)"), "D:date");
    };
    const struct {
        const char* name;
        int compression;
        TMono mono;
    } cases[] = {{"flate", FlateCompressionIndex, TMono::Off},
                 {"auto", AutoCompressionIndex, TMono::Off},
                 {"flate, 1-bit", FlateCompressionIndex, TMono::Dither},
                 {"auto, 1-bit", AutoCompressionIndex, TMono::Threshold}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<unsigned, std::string> documents;
        for (const unsigned threads : {1u, 3u}) {
            TDocumentSettings settings;
            settings.CompressionIndex = c.compression;
            settings.Layout.Mono = c.mono;
            settings.CodingThreads = threads;
            const fs::path document = dir / ("out" + std::to_string(threads) + ".pdf");
            std::vector<std::size_t> reported;
            ASSERT_EQ(WriteImageDocument(slides, document, settings,
                                         [&](std::size_t done, std::size_t, const TPageReport&) {
                                             reported.push_back(done);
                                         }),
                      TDocumentOutcome::Written);
            EXPECT_EQ(reported.size(), slides.size());
            EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
            documents[threads] = masked(document);
        }
        EXPECT_TRUE(documents[1] == documents[3]) << "the documents differ";
    }

    testing::WriteText(dir / "broken.bmp", "BM but not really");
    slides.insert(slides.begin() + 4, dir / "broken.bmp");
    std::map<unsigned, std::string> errors;
    for (const unsigned threads : {1u, 3u}) {
        TDocumentSettings settings;
        settings.CompressionIndex = FlateCompressionIndex;
        settings.CodingThreads = threads;
        const fs::path document = dir / "broken.pdf";
        try {
            WriteImageDocument(slides, document, settings);
            ADD_FAILURE() << "a document with an unreadable page was written";
        } catch (const std::exception& e) {
            errors[threads] = e.what();
        }
        EXPECT_FALSE(fs::exists(document));
    }
    EXPECT_NE(errors[1].find("broken.bmp"), std::string::npos) << errors[1];
    EXPECT_EQ(errors[1], errors[3]);
}

}  // namespace
}  // namespace pressmark
