// The text layer, links and outline of a PDF document, read back by
// programs we did not write: pdftotext finds the words where the slide has
// them, in every page layout; mupdf finds them too; nothing of it is drawn
// (poppler, mupdf and ghostscript render the same pixels with and without
// it); qpdf reads the link annotations and the outline; a page separated
// from a document carries its own image only.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <sstream>

#include "pressmark/imaging/image_params.h"
#include "pressmark/writers/compression_codes.h"
#include "pressmark/writers/page_fit.h"
#include "pressmark/writers/pdf_document.h"
#include "pressmark/writers/ps_document.h"
#include "test_support.h"

namespace pressmark {
namespace {

struct Layout {
    const char* name;
    std::int32_t paperWidth, paperHeight;
    std::uint8_t position;
};

// A4 portrait top-left (the default), A4 landscape centred (what
// --orientation auto --position centre gives a wide slide), letter centred.
constexpr Layout kLayouts[] = {
    {"A4 top-left", 595, 842, kPlaceTopLeft},
    {"A4 landscape centre", 842, 595, kPlaceCentre},
    {"letter centre", 612, 792, kPlaceCentre},
};

// Words in several scripts, each with its box on the slide in fractions.
TPageText SlideText() {
    TPageText text;
    text.Words = {
        {"Quarterly", {0.10, 0.10, 0.40, 0.18}}, {"résumé", {0.45, 0.10, 0.70, 0.18}},
        {"naïve", {0.10, 0.30, 0.25, 0.36}},     {"שלום", {0.60, 0.30, 0.80, 0.36}, true},
        {"中文字", {0.10, 0.50, 0.30, 0.58}},    {"日本語", {0.10, 0.70, 0.30, 0.78}},
    };
    text.OutlineTitle = "Quarterly résumé";
    return text;
}

std::string WritePDF(const std::string& path, const std::vector<TRasterImage*>& pages,
                     const std::vector<const TPageText*>& texts, TImageParams& params,
                     TTextLayerCounts* counts = nullptr) {
    auto document = PDFBeginDocument();
    TProgressRecord progress;
    for (std::size_t i = 0; i < pages.size(); ++i)
        PDFAddPage(*document, *pages[i], params, progress, i < texts.size() ? texts[i] : nullptr);
    MemoryFile out;
    const auto written = PDFEndDocument(std::move(document), out, params, test::FixedTime);
    if (counts) *counts = written;
    test::WriteFile(path, out.data());
    return path;
}

// The characters of a UTF-8 string in reverse order.
std::string Reversed(const std::string& utf8) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) characters.emplace_back();
        characters.back() += utf8[i];
    }
    std::string out;
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) out += *it;
    return out;
}

struct FoundWord {
    std::string text;
    double xMin, yMin, xMax, yMax;  // points, from the page's top-left
};

// pdftotext -bbox of one page: every word with its box.
std::vector<FoundWord> WordsWithBoxes(const std::string& pdf, int page) {
    const std::string html = pdf + ".html";
    const std::string p = std::to_string(page);
    EXPECT_EQ(test::Run({"pdftotext", "-q", "-f", p, "-l", p, "-bbox", pdf, html}), 0);
    const std::string text = test::ReadFile(html);
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<FoundWord> words;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

TEST(TextLayer, WordsSitOverTheirPlaceOnTheSlideInEveryLayout) {
    const testing::TempFolder dir;
    auto slide = test::ColourImage(400, 300, test::SlidePixel);
    const TPageText text = SlideText();
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        TImageParams params;
        params.PDFPaperWidth = layout.paperWidth;
        params.PDFPaperHeight = layout.paperHeight;
        params.PagePosition = layout.position;
        params.PDFCompression = pdfFlate;
        TTextLayerCounts counts;
        const std::string pdf = WritePDF(dir / (std::string(layout.name) + ".pdf"), {slide.get()}, {&text}, params,
                                         &counts);
        EXPECT_EQ(counts.Words, text.Words.size());
        std::string check;
        EXPECT_EQ(test::Run({"qpdf", "--check", pdf}, &check), 0) << check;

        // Where the image lies on the paper, in points from the top-left.
        std::int32_t dw = 0, dh = 0;
        FitImageToPaper(400, 300, layout.paperWidth, layout.paperHeight, dw, dh);
        const TPagePlacement place = PlaceOnPaper(dw, dh, layout.paperWidth, layout.paperHeight, layout.position);
        const double imageTop = layout.paperHeight - place.Bottom - dh;

        const auto found = WordsWithBoxes(pdf, 1);
        ASSERT_EQ(found.size(), text.Words.size());
        for (const TPageWord& expected : text.Words) {
            SCOPED_TRACE(expected.Text);
            // Word boxes list a right-to-left word's characters as they
            // stand on the page, from the left.
            const std::string shown = expected.RightToLeft ? Reversed(expected.Text) : expected.Text;
            const auto it = std::find_if(found.begin(), found.end(),
                                         [&](const FoundWord& w) { return w.text == shown; });
            ASSERT_NE(it, found.end());
            const double centreX = place.Left + dw * (expected.Box.Left + expected.Box.Right) / 2;
            const double centreY = imageTop + dh * (expected.Box.Top + expected.Box.Bottom) / 2;
            const double tolerance = 0.01 * layout.paperWidth;
            EXPECT_NEAR((it->xMin + it->xMax) / 2, centreX, tolerance);
            EXPECT_NEAR((it->yMin + it->yMax) / 2, centreY, tolerance);
            // The box covers the word, so a selection covers it too.
            EXPECT_NEAR(it->xMax - it->xMin, dw * (expected.Box.Right - expected.Box.Left), tolerance);
            EXPECT_NEAR(it->yMax - it->yMin, dh * (expected.Box.Bottom - expected.Box.Top), tolerance);
        }
        // Copied text: every word in logical order, the right-to-left one
        // too (poppler puts it back in reading order).
        std::string copied;
        ASSERT_EQ(test::Run({"pdftotext", "-q", pdf, "-"}, &copied), 0);
        for (const auto& word : text.Words) EXPECT_NE(copied.find(word.Text), std::string::npos) << copied;

        // A second reader finds the same words.
        std::string mupdf;
        ASSERT_EQ(test::Run({"mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf, "1"}, &mupdf), 0);
        for (const auto& word : text.Words)
            EXPECT_NE(mupdf.find(word.RightToLeft ? Reversed(word.Text) : word.Text), std::string::npos) << mupdf;
    }
}

// Two words of one line and one size in fonts of different ascent and
// descent (the second like a symbol font that reaches far below its
// baseline): their boxes differ, their baseline does not, and readers line
// them up by it.
TEST(TextLayer, WordsOfOneLineInTwoFontsStayOneLine) {
    const testing::TempFolder dir;
    auto slide = test::ColourImage(400, 300, test::SlidePixel);
    constexpr double kSize = 0.05, kBase = 0.5;
    TPageText text;
    text.Words = {{"Mixed", {0.10, kBase - 0.95 * kSize, 0.30, kBase + 0.35 * kSize}, false, 0, kSize, 0.95 / 1.3},
                  {"fonts", {0.32, kBase - 0.5 * kSize, 0.50, kBase + 1.5 * kSize}, false, 0, kSize, 0.5 / 2.0}};
    TImageParams params;
    params.PDFPaperWidth = 842;
    params.PDFPaperHeight = 595;
    params.PDFCompression = pdfFlate;
    const std::string pdf = WritePDF(dir / "mixed.pdf", {slide.get()}, {&text}, params);
    std::string copied;
    ASSERT_EQ(test::Run({"pdftotext", "-q", pdf, "-"}, &copied), 0);
    EXPECT_NE(copied.find("Mixed fonts\n"), std::string::npos) << copied;
}

// Each word of a line is placed by a move from the one before it; each
// still sits over its own box, whichever way the line runs, across narrow
// and wide gaps (a table's columns) and a change of size on the baseline,
// and readers keep them apart and in order.
TEST(TextLayer, WordsOfOneLineKeepTheirOwnBoxesInEveryDirection) {
    const testing::TempFolder dir;
    auto slide = test::ColourImage(400, 300, test::SlidePixel);
    // Along the line, in fractions of the slide's width (of its height for
    // a turned line), and the size, in fractions of its height.
    struct Piece {
        const char* text;
        double from, to, size;
    };
    constexpr Piece kLine[] = {{"Quarterly", 0.05, 0.27, 0.05},
                               {"sales", 0.285, 0.40, 0.05},
                               {"grew", 0.60, 0.70, 0.05},
                               {"42%", 0.72, 0.78, 0.03},
                               {"overall", 0.80, 0.97, 0.05}};
    constexpr double kAcross = 0.40, kDepth = 0.065;
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE("quarter turns " + std::to_string(turns));
        TPageText text;
        for (const Piece& piece : kLine) {
            // Turned lines run down (1), leftwards (2) or up (3) the slide.
            const double from = turns >= 2 ? 1 - piece.to : piece.from, to = turns >= 2 ? 1 - piece.from : piece.to;
            const TPageBox box = turns % 2 == 0 ? TPageBox{from, kAcross, to, kAcross + kDepth}
                                                : TPageBox{kAcross, from, kAcross + kDepth, to};
            text.Words.push_back({piece.text, box, false, turns, piece.size, 0.75});
        }
        TImageParams params;
        params.PDFPaperWidth = 842;
        params.PDFPaperHeight = 595;
        params.PagePosition = kPlaceCentre;
        params.PDFCompression = pdfFlate;
        const std::string pdf = WritePDF(dir / ("line" + std::to_string(turns) + ".pdf"), {slide.get()}, {&text},
                                         params);
        std::int32_t dw = 0, dh = 0;
        FitImageToPaper(400, 300, 842, 595, dw, dh);
        const TPagePlacement place = PlaceOnPaper(dw, dh, 842, 595, kPlaceCentre);
        const double imageTop = 595 - place.Bottom - dh;
        const auto found = WordsWithBoxes(pdf, 1);
        ASSERT_EQ(found.size(), text.Words.size());
        for (const TPageWord& expected : text.Words) {
            SCOPED_TRACE(expected.Text);
            const auto it = std::find_if(found.begin(), found.end(),
                                         [&](const FoundWord& w) { return w.text == expected.Text; });
            ASSERT_NE(it, found.end());
            // Along the line, the word starts and ends where the slide has
            // it, to a fraction of a point (and of its scale, which has a
            // decimal).
            const double slideFrom = turns % 2 == 0 ? place.Left + dw * expected.Box.Left
                                                    : imageTop + dh * expected.Box.Top;
            const double slideTo = turns % 2 == 0 ? place.Left + dw * expected.Box.Right
                                                  : imageTop + dh * expected.Box.Bottom;
            const double foundFrom = turns % 2 == 0 ? it->xMin : it->yMin;
            const double foundTo = turns % 2 == 0 ? it->xMax : it->yMax;
            // Lines turned twice or three times start at the far end.
            const bool backwards = turns >= 2;
            const double lengthTolerance = 0.3 + 0.0005 * (slideTo - slideFrom);
            EXPECT_NEAR(foundFrom, slideFrom, backwards ? lengthTolerance : 0.3);
            EXPECT_NEAR(foundTo, slideTo, backwards ? 0.3 : lengthTolerance);
        }
        // Copied text: the line's words apart, none joined to another, in
        // the slide's order (pdftotext may set the far column on a line of
        // its own).
        std::string copied;
        ASSERT_EQ(test::Run({"pdftotext", "-q", pdf, "-"}, &copied), 0);
        std::istringstream tokens(copied);
        std::vector<std::string> read{std::istream_iterator<std::string>(tokens), {}};
        std::vector<std::string> written;
        for (const Piece& piece : kLine) written.emplace_back(piece.text);
        EXPECT_EQ(read, written) << copied;
    }
}

// Every character comes back as itself, whichever block of Unicode it is
// from, past the basic plane too.
TEST(TextLayer, CharactersOfEveryBlockReadBack) {
    const testing::TempFolder dir;
    auto slide = test::ColourImage(400, 300, test::SlidePixel);
    constexpr const char* kWords[] = {"plain",
                                      "Größe",
                                      "Ελλάδα",
                                      "Москва",
                                      "€100",
                                      "“quoted”",
                                      "漢字かな",
                                      "\xF0\xA0\xAE\x9F",
                                      "\xF0\x9F\x98\x80ok",
                                      "bullet\xEF\x82\xB7"};
    TPageText text;
    double top = 0.02;
    for (const char* word : kWords) {
        text.Words.push_back({word, {0.1, top, 0.5, top + 0.06}});
        top += 0.09;
    }
    TImageParams params;
    params.PDFCompression = pdfFlate;
    const std::string pdf = WritePDF(dir / "blocks.pdf", {slide.get()}, {&text}, params);
    std::string check, copied, mupdf;
    EXPECT_EQ(test::Run({"qpdf", "--check", pdf}, &check), 0) << check;
    ASSERT_EQ(test::Run({"pdftotext", "-q", pdf, "-"}, &copied), 0);
    ASSERT_EQ(test::Run({"mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf, "1"}, &mupdf), 0);
    for (const char* word : kWords) {
        EXPECT_NE(copied.find(word), std::string::npos) << word << "\n" << copied;
        EXPECT_NE(mupdf.find(word), std::string::npos) << word << "\n" << mupdf;
    }
}

TEST(TextLayer, NothingOfItIsDrawn) {
    const testing::TempFolder dir;
    auto slide = test::ColourImage(203, 61, test::SlidePixel);
    const TPageText text = SlideText();
    TImageParams params;
    params.PDFPaperWidth = 203;
    params.PDFPaperHeight = 61;
    params.PDFCompression = pdfFlate;
    const std::string plain = WritePDF(dir / "plain.pdf", {slide.get()}, {}, params);
    const std::string layered = WritePDF(dir / "layered.pdf", {slide.get()}, {&text}, params);
    for (const auto renderer : {test::Renderer::MuPDF, test::Renderer::Ghostscript}) {
        SCOPED_TRACE(test::NameOf(renderer));
        std::string log;
        const auto a = test::Render(renderer, plain, 1, plain, 0, 0, &log);
        ASSERT_EQ(a.width, 203) << log;
        const auto b = test::Render(renderer, layered, 1, layered, 0, 0, &log);
        ASSERT_EQ(b.width, 203) << log;
        EXPECT_EQ(test::Compare(a.pixels, b.pixels).differing, 0u);
        EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    }
    // Poppler's own renderer (pdfimages above only decodes the image).
    for (const std::string& pdf : {plain, layered})
        ASSERT_EQ(test::Run({"pdftoppm", "-r", "72", "-aa", "no", "-aaVector", "no", pdf, pdf + "-pp"}), 0);
    EXPECT_EQ(test::ReadFile(plain + "-pp-1.ppm"), test::ReadFile(layered + "-pp-1.ppm"));
}

TEST(TextLayer, LinksOutlineTitleAndLanguage) {
    const testing::TempFolder dir;
    auto slide = test::ColourImage(400, 300, test::SlidePixel);
    std::vector<TPageText> texts(3);
    texts[0].Words = {{"site", {0.1, 0.1, 0.3, 0.2}}, {"mail", {0.1, 0.3, 0.3, 0.4}}, {"jump", {0.1, 0.5, 0.3, 0.6}}};
    texts[0].Links = {
        {{0.1, 0.1, 0.3, 0.2}, "https://example.org/q3?a=1", 0},
        {{0.1, 0.3, 0.3, 0.4}, "mailto:ann@example.org", 0},
        {{0.1, 0.5, 0.3, 0.6}, "", 3},
        {{0.5, 0.5, 0.6, 0.6}, "javascript:app.alert(1)", 0},  // dropped
        {{0.5, 0.7, 0.6, 0.8}, "file:///etc/passwd", 0},       // dropped
        {{0.7, 0.7, 0.8, 0.8}, "", 9},                         // no such page: dropped
    };
    texts[0].OutlineTitle = "Agenda";
    texts[1].OutlineTitle = "Zahlen und Übersicht";
    texts[2].OutlineTitle = "Slide 3";
    TImageParams params;
    params.PDFCompression = pdfFlate;
    params.PDFTitle = "Q3 résumé";
    auto document = PDFBeginDocument();
    document->Language = "de-DE";
    TProgressRecord progress;
    for (auto& text : texts) PDFAddPage(*document, *slide, params, progress, &text);
    MemoryFile out;
    const auto counts = PDFEndDocument(std::move(document), out, params, test::FixedTime);
    const std::string pdf = dir / "links.pdf";
    test::WriteFile(pdf, out.data());
    EXPECT_EQ(counts.Links, 3u);

    std::string json;
    ASSERT_EQ(test::Run({"qpdf", "--json", pdf}, &json), 0) << json;
    EXPECT_NE(json.find("https://example.org/q3?a=1"), std::string::npos);
    EXPECT_NE(json.find("mailto:ann@example.org"), std::string::npos);
    EXPECT_EQ(json.find("javascript"), std::string::npos);
    EXPECT_EQ(json.find("passwd"), std::string::npos);
    for (const char* title : {"\"Agenda\"", "\"Zahlen und Übersicht\"", "\"Slide 3\""})
        EXPECT_NE(json.find(title), std::string::npos) << title << json;

    std::string check;
    EXPECT_EQ(test::Run({"qpdf", "--check", pdf}, &check), 0) << check;
    std::string info;
    ASSERT_EQ(test::Run({"pdfinfo", pdf}, &info), 0);
    EXPECT_NE(info.find("Q3 résumé"), std::string::npos) << info;
    std::string catalog;
    ASSERT_EQ(test::Run({"qpdf", "--show-object=1", pdf}, &catalog), 0);
    EXPECT_NE(catalog.find("/Lang (de-DE)"), std::string::npos) << catalog;

    // The link rectangle covers its word on the page, and the jump leads
    // to the third page's object.
    const auto words = WordsWithBoxes(pdf, 1);
    ASSERT_EQ(words.size(), 3u);
    std::string pages;
    ASSERT_EQ(test::Run({"qpdf", "--show-pages", pdf}, &pages), 0);
    std::smatch first, third;
    ASSERT_TRUE(std::regex_search(pages, first, std::regex(R"(page 1: (\d+) 0 R)"))) << pages;
    ASSERT_TRUE(std::regex_search(pages, third, std::regex(R"(page 3: (\d+) 0 R)"))) << pages;
    std::string pageDictionary;
    ASSERT_EQ(test::Run({"qpdf", "--show-object=" + first[1].str(), pdf}, &pageDictionary), 0);
    EXPECT_NE(pageDictionary.find("/D [ " + third[1].str() + " 0 R /Fit ]"), std::string::npos) << pageDictionary;
    static const std::regex rect(R"(/Rect \[ ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+) \])");
    std::vector<std::array<double, 4>> rects;
    for (auto it = std::sregex_iterator(pageDictionary.begin(), pageDictionary.end(), rect);
         it != std::sregex_iterator(); ++it)
        rects.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    ASSERT_EQ(rects.size(), 3u) << pageDictionary;
    for (std::size_t i = 0; i < 3; ++i) {
        const double x = (words[i].xMin + words[i].xMax) / 2, y = 842 - (words[i].yMin + words[i].yMax) / 2;
        EXPECT_TRUE(x > rects[i][0] && x < rects[i][2] && y > rects[i][1] && y < rects[i][3]) << words[i].text;
    }
}

// A PostScript document carries its title, links and bookmarks as pdfmarks:
// ps2pdf makes a PDF with the same outline and link annotations, while the
// pages render as they did without them.
TEST(TextLayer, PostScriptPdfmarksSurviveDistilling) {
    const testing::TempFolder dir;
    auto slide = test::ColourImage(400, 300, test::SlidePixel);
    std::vector<TPageText> texts(2);
    texts[0].OutlineTitle = "Agenda";
    texts[0].Links = {{{0.1, 0.1, 0.3, 0.2}, "https://example.org/(q3)", 0},
                      {{0.1, 0.5, 0.3, 0.6}, "", 2},
                      {{0.5, 0.5, 0.6, 0.6}, "javascript:app.alert(1)", 0}};
    texts[1].OutlineTitle = "Übersicht";
    TImageParams params;
    params.PSCompression = psFlate;
    params.PSTitle = "Q3 review";
    const TPSDocumentMarks marks{"Q3 review", "de-DE"};
    for (const bool withMarks : {false, true}) {
        MemoryFile out;
        TProgressRecord progress;
        auto handle = PSBeginDocument(out, params, test::FixedTime, withMarks ? &marks : nullptr);
        for (auto& text : texts) PSAddPage(*handle, out, *slide, params, progress, &text);
        EXPECT_EQ(handle->Links, withMarks ? 2u : 0u);
        PSEndDocument(std::move(handle), out);
        const std::string ps = dir / (withMarks ? "marks.ps" : "plain.ps");
        test::WriteFile(ps, out.data());
        const std::string pdf = ps + ".pdf";
        std::string log;
        ASSERT_EQ(test::Run({"ps2pdf", ps, pdf}, &log), 0) << log;
        std::string json;
        ASSERT_EQ(test::Run({"qpdf", "--json", pdf}, &json), 0);
        const bool agenda = json.find("\"Agenda\"") != std::string::npos;
        const bool overview = json.find("\"Übersicht\"") != std::string::npos;
        const bool address = json.find("https://example.org/(q3)") != std::string::npos;
        EXPECT_EQ(agenda, withMarks) << json;
        EXPECT_EQ(overview, withMarks) << json;
        EXPECT_EQ(address, withMarks) << json;
        EXPECT_EQ(json.find("javascript"), std::string::npos);
    }
    // Printers ignore them: the pages render alike.
    const auto a = test::Render(test::Renderer::Ghostscript, dir / "plain.ps", 1, dir / "plain.ps", 595, 842);
    const auto b = test::Render(test::Renderer::Ghostscript, dir / "marks.ps", 1, dir / "marks.ps", 595, 842);
    ASSERT_EQ(a.width, 595);
    EXPECT_EQ(test::Compare(a.pixels, b.pixels).differing, 0u);
}

// A page taken out of a document with its resources carries its own image,
// not every slide of the deck.
TEST(TextLayer, SeparatedPageHoldsOnlyItsOwnImage) {
    const testing::TempFolder dir;
    auto a = test::ColourImage(64, 48, test::SlidePixel);
    auto b = test::BitImage(64, 48, test::BitPixel);
    const TPageText text = SlideText();
    for (const bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "with text" : "images only");
        TImageParams params;
        params.PDFCompression = pdfFlate;
        const std::string pdf = dir / (withText ? "text.pdf" : "plain.pdf");
        WritePDF(pdf, {a.get(), b.get(), a.get()},
                 withText ? std::vector<const TPageText*>{&text, &text, &text} : std::vector<const TPageText*>{},
                 params);
        const std::string second = dir / (withText ? "text-2.pdf" : "plain-2.pdf");
        ASSERT_EQ(test::Run({"pdfseparate", "-f", "2", "-l", "2", pdf, second}), 0);
        std::string list;
        ASSERT_EQ(test::Run({"pdfimages", "-list", second}, &list), 0);
        // A header of two lines, then one line per image.
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;
        std::string check;
        EXPECT_EQ(test::Run({"qpdf", "--check", pdf}, &check), 0) << check;
        if (withText) {
            std::string words;
            ASSERT_EQ(test::Run({"pdftotext", "-q", second, "-"}, &words), 0);
            EXPECT_NE(words.find("Quarterly"), std::string::npos) << words;
        }
    }
}

}  // namespace
}  // namespace pressmark
