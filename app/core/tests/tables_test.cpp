/*
 * Checks the tables behind the window's choices and the page geometry. Paper and compression names
 * are looked up to list indices, and those indices then select paper sizes, per-format compression
 * codes and the colour-storage rule, so each test checks the lookup and the table together.
 * Orientation and dots per inch turn the chosen paper into a page or a slide box in pixels, and
 * the box limits are checked on their own. Every expected value is written out in the test rather
 * than taken from the tables.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "pressmark/app/tables.h"

namespace pressmark {
namespace {

TEST(Tables, WindowListsShowTheirItemTextsInStoredOrder) {
    // The item texts of the window's lists, row for row; a stored item index
    // (the settings file) must keep meaning the same row.
    const char* papers[] = {"A0",
                            "A1",
                            "A2",
                            "A3",
                            "A4",
                            "A5",
                            "A6",
                            "B5",
                            "letter (8.5\"x11\")",
                            "Legal (8.5\"x14\")",
                            "ledger (17\"x11\")",
                            "11\"x17\""};
    // The size is asserted first, so the loop never reads past the end of the expected array.
    ASSERT_EQ(std::size(papers), PaperItemTexts.size());
    for (std::size_t i = 0; i < PaperItemTexts.size(); ++i) EXPECT_EQ(PaperItemTexts[i], papers[i]) << i;
    const char* compressions[] = {"RLE", "G3Fax", "G4Fax", "Jpeg", "LZW", "Flate", "Auto"};
    ASSERT_EQ(std::size(compressions), CompressionItemTexts.size());
    for (std::size_t i = 0; i < CompressionItemTexts.size(); ++i)
        EXPECT_EQ(CompressionItemTexts[i], compressions[i]) << i;
}

TEST(Tables, ColourPagesStoredUncompressedByFormatAndCompression) {
    // Which choices leave a colour page as raw samples: the PDF writer has no
    // colour run-length or fax coding; PostScript run-length codes them.
    struct Case {
        TOutputFormat format;
        const char* compression;
        bool uncompressed;
    };
    // Lower-case names are looked up first; dereferencing the optional assumes that each name is
    // found.
    const Case cases[] = {
        {TOutputFormat::PDF, "rle", true},
        {TOutputFormat::PDF, "g3", true},
        {TOutputFormat::PDF, "g4", true},
        {TOutputFormat::PDF, "jpeg", false},
        {TOutputFormat::PDF, "lzw", false},
        {TOutputFormat::PDF, "flate", false},
        {TOutputFormat::PostScript, "rle", false},
        {TOutputFormat::PostScript, "g4", false},
        {TOutputFormat::PostScript, "flate", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoresColourUncompressed(c.format, *FindCompressionIndex(c.compression)), c.uncompressed)
            << c.compression << " " << int(c.format);
    // The index one past the last choice throws out_of_range instead of reading past the table.
    EXPECT_THROW(StoresColourUncompressed(TOutputFormat::PDF, int(CompressionChoices.size())), std::out_of_range);
}

TEST(Tables, PaperNamesMapToTheirSizes) {
    // Sizes in points as the paper list gives them, from outside the code.
    struct Case {
        const char* name;
        int width, height;
    };
    // Lookup ignores case and accepts other names: "11x17" and "tabloid" give the same size, and
    // the list's full item text "letter (8.5\"x11\")" also resolves.
    const Case cases[] = {{"A0", 2380, 3368},     {"a1", 1684, 2380},
                          {"A2", 1190, 1684},     {"A3", 842, 1190},
                          {"A4", 595, 842},       {"A5", 421, 595},
                          {"A6", 297, 421},       {"b5", 501, 709},
                          {"letter", 612, 792},   {"Legal", 612, 1008},
                          {"ledger", 1224, 792},  {"11x17", 792, 1224},
                          {"tabloid", 792, 1224}, {"letter (8.5\"x11\")", 612, 792}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto index = FindPaperIndex(c.name);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(PaperSizes[static_cast<std::size_t>(*index)].Width, c.width);
        EXPECT_EQ(PaperSizes[static_cast<std::size_t>(*index)].Height, c.height);
    }
    // Unknown and empty names give no index.
    EXPECT_FALSE(FindPaperIndex("A7"));
    EXPECT_FALSE(FindPaperIndex(""));
}

TEST(Tables, CompressionNamesMapToEachFormatsCode) {
    // PDF: 1 run-length, 3 G3 2-D, 2 G4, 4 JPEG, 5 LZW, 6 Flate, 7 automatic; PostScript: 0, 2, 1, 3, 4, 5, 6.
    struct Case {
        const char* name;
        int pdf, ps;
    };
    // One index serves both formats; for example "g3" gives 3 for PDF and 2 for PostScript.
    const Case cases[] = {{"rle", 1, 0},   {"RLE", 1, 0},     {"g3", 3, 2},   {"G3Fax", 3, 2},
                          {"g4", 2, 1},    {"g4fax", 2, 1},   {"jpeg", 4, 3}, {"Jpeg", 4, 3},
                          {"jpg", 4, 3},   {"lzw", 5, 4},     {"LZW", 5, 4},  {"flate", 6, 5},
                          {"Flate", 6, 5}, {"deflate", 6, 5}, {"auto", 7, 6}, {"Auto", 7, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto index = FindCompressionIndex(c.name);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(CompressionCode(TOutputFormat::PDF, *index), c.pdf);
        EXPECT_EQ(CompressionCode(TOutputFormat::PostScript, *index), c.ps);
    }
    EXPECT_FALSE(FindCompressionIndex("zip"));
    // There are seven compression choices, so 7 is one past the end.
    EXPECT_THROW(CompressionCode(TOutputFormat::PDF, 7), std::out_of_range);
    EXPECT_EQ(FindOutputFormat("PS"), TOutputFormat::PostScript);
    EXPECT_EQ(FindOutputFormat("pdf"), TOutputFormat::PDF);
    // The short name "PS" is accepted; a format the program cannot write gives no value.
    EXPECT_FALSE(FindOutputFormat("tiff"));
}

TEST(Tables, OrientationTurnsThePaper) {
    // A4 is 595 x 842 points, ledger 1224 x 792 (already wide).
    struct Case {
        const char* name;
        int paper;
        TOrientation orientation;
        int imageW, imageH;
        int width, height;
        bool turned;
    };
    // Paper 4 is A4 and 10 is ledger, in list order. Auto gives a wide image a wide page and a
    // tall image a tall page, and keeps the listed paper for a square image. Turned is true only
    // when width and height are swapped from the table, as for ledger with a tall slide: 1224 x
    // 792 becomes 792 x 1224.
    const Case cases[] = {
        {"portrait keeps A4", 4, TOrientation::Portrait, 800, 600, 595, 842, false},
        {"landscape turns A4", 4, TOrientation::Landscape, 600, 800, 842, 595, true},
        {"landscape keeps ledger", 10, TOrientation::Landscape, 800, 600, 1224, 792, false},
        {"auto: wide slide turns A4", 4, TOrientation::Auto, 800, 600, 842, 595, true},
        {"auto: tall slide keeps A4", 4, TOrientation::Auto, 600, 800, 595, 842, false},
        {"auto: tall slide stands ledger up", 10, TOrientation::Auto, 600, 800, 792, 1224, true},
        {"auto: square keeps A4", 4, TOrientation::Auto, 500, 500, 595, 842, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPaperPoints paper = PaperFor(c.paper, c.orientation, c.imageW, c.imageH);
        EXPECT_EQ(paper.Width, c.width);
        EXPECT_EQ(paper.Height, c.height);
        EXPECT_EQ(paper.Turned, c.turned);
    }
}

TEST(Tables, SlideBoxForDpiFollowsThePapersTrueSize) {
    // A4 is 210 x 297 mm, letter 8.5 x 11 in: at 200 dpi 1653.5 x 2338.6 and
    // 1700 x 2200 pixels, rounded.
    struct Case {
        const char* name;
        int paper;
        TOrientation orientation;
        int dpi;
        int width, height;
    };
    // Paper 8 is letter. At 72 dpi the box equals the paper's size in points, 595 x 842 for A4,
    // and Auto gives a square of the long side, 2339 x 2339 at 200 dpi.
    const Case cases[] = {
        {"A4 portrait 200", 4, TOrientation::Portrait, 200, 1654, 2339},
        {"A4 landscape 200", 4, TOrientation::Landscape, 200, 2339, 1654},
        {"A4 auto 200: square of the long side", 4, TOrientation::Auto, 200, 2339, 2339},
        {"letter portrait 200", 8, TOrientation::Portrait, 200, 1700, 2200},
        {"A4 portrait 72", 4, TOrientation::Portrait, 72, 595, 842},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TSlideBox box = SlideBoxForDpi(c.paper, c.orientation, c.dpi);
        EXPECT_EQ(box.Width, c.width);
        EXPECT_EQ(box.Height, c.height);
    }
}

TEST(Tables, SlideBoxLimits) {
    struct Case {
        const char* name;
        TSlideBox box;
        bool accepted;
    };
    // Each side is accepted from 1 to 10000 inclusive; zero, negative values and 10001 are
    // rejected.
    const Case cases[] = {
        {"the default", {800, 600}, true}, {"10000 a side", {10000, 10000}, true},
        {"one pixel", {1, 1}, true},       {"too wide", {10001, 10}, false},
        {"zero", {0, 600}, false},         {"negative", {800, -1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!SlideBoxProblem(c.box).has_value(), c.accepted);
    }
    // The message for a side over the limit names the 10000 limit.
    EXPECT_NE(SlideBoxProblem({10001, 10})->find("10000"), std::string::npos);
}

}  // namespace
}  // namespace pressmark
