// The text layer of real conversions, checked against the office's own PDF
// export of the same decks: pdftotext reads the same words in the same
// order from both (recall and precision per deck are printed), each word's
// box in our page lies where the office's box lands through the page fit,
// links keep their targets, and a deck converted without text has none.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "pressmark/imaging/image_params.h"
#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/modules.h"
#include "pressmark/testsupport/run_program.h"
#include "pressmark/testsupport/temp_folder.h"
#include "pressmark/testsupport/test_files.h"
#include "pressmark/writers/page_fit.h"
#include "pdf_words.h"

namespace pressmark {
namespace {

namespace fs = std::filesystem;
using testing::RunProgram;
using testing::Stderr;
using text_test::Matched;
using text_test::ReadAll;
using text_test::WordsOf;

// Page size in points of page 1 (pdfinfo).
std::pair<double, double> PageSize(const fs::path& pdf) {
    const auto info = RunProgram({"pdfinfo", pdf}, Stderr::Merge);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(info.output, m, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+))")));
    return m.empty() ? std::pair{0.0, 0.0} : std::pair{std::stod(m[1]), std::stod(m[2])};
}

class TextLayerConversion : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = testing::modulesMissing()) GTEST_SKIP() << *missing;
    }
    testing::ProgramRun Convert(const std::vector<fs::path>& decks, const std::vector<std::string>& options) {
        std::vector<std::string> command{SLIDEPRESS_CLI};
        command.insert(command.end(), decks.begin(), decks.end());
        command.insert(command.end(), options.begin(), options.end());
        return RunProgram(command, Stderr::Merge, {{"PRESSMARK_CLASSES_REG", testing::buildRegistry().string()}});
    }
    void OfficeExport(const std::vector<fs::path>& decks, const fs::path& folder) {
        const auto run = text_test::OfficeExport(decks, folder, dir / "profile");
        ASSERT_EQ(run.status, 0) << run.output;
    }
    testing::TempFolder dir;
};

struct Layout {
    const char* name;
    const char* options;
    bool centred;
    bool turnedForWide;
};

// pdftotext finds the office's words on our pages, in the office's order,
// and each of our word boxes sits within 1% of the page width of the
// office's box mapped onto the slide image.
TEST_F(TextLayerConversion, SameWordsInTheSameOrderAtTheSamePlaces) {
    const std::vector<std::string> names{"scripts.odp", "scripts.pptx", "hebrew.ppt", "cjk.pptx",
                                         "text.ppt",    "links.odp",    "wide.ppsx"};
    std::vector<fs::path> decks;
    for (const auto& name : names) decks.push_back(testing::testDeck(name));
    OfficeExport(decks, dir / "office");
    const Layout layouts[] = {
        {"A4 top-left", "", false, false},
        {"automatic orientation, centred", "--orientation auto --position centre", true, true},
        {"200 dpi", "--dpi 200", false, false},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const fs::path out = dir / layout.name;
        std::vector<std::string> options{"-o", out, "--no-progress-bar"};
        std::istringstream words(layout.options);
        for (std::string word; words >> word;) options.push_back(word);
        const auto run = Convert(decks, options);
        ASSERT_EQ(run.status, 0) << run.output;
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            const std::string stem = fs::path(name).stem().string();
            const fs::path ours = out / (stem + ".pdf");
            const fs::path theirs = dir / "office" / (stem + ".pdf");
            ASSERT_TRUE(testing::QpdfAccepts(ours));
            const auto [count, recall, precision] = text_test::TextAgreement(theirs, ours);
            ASSERT_GT(count, 0u);
            std::printf("%-32s %-12s words %4zu  recall %.4f  precision %.4f\n", layout.name, name.c_str(), count,
                        recall, precision);
            EXPECT_GE(recall, 0.99);
            EXPECT_GE(precision, 0.99);

            // Word boxes: the words both readings split alike.
            const auto a = WordsOf(theirs);
            const auto b = WordsOf(ours);
            const auto pairs = Matched(a, b);
            EXPECT_GE(pairs.size(), a.size() * 8 / 10);
            // Where the slide image lies on our page.
            const auto [slideWidth, slideHeight] = PageSize(theirs);
            const auto [paperWidth, paperHeight] = PageSize(ours);
            std::ifstream bmp(out / stem / "Slide1.BMP", std::ios::binary);
            unsigned char header[26] = {};
            bmp.read(reinterpret_cast<char*>(header), sizeof header);
            ASSERT_TRUE(bmp);
            const int width = header[18] | header[19] << 8 | header[20] << 16 | header[21] << 24;
            const int height = header[22] | header[23] << 8 | header[24] << 16 | header[25] << 24;
            std::int32_t dw = 0, dh = 0;
            FitImageToPaper(width, std::abs(height), std::int32_t(paperWidth), std::int32_t(paperHeight), dw, dh);
            const TPagePlacement place = PlaceOnPaper(dw, dh, std::int32_t(paperWidth), std::int32_t(paperHeight),
                                                      layout.centred ? kPlaceCentre : kPlaceTopLeft);
            const double top = paperHeight - place.Bottom - dh;
            std::size_t far = 0;
            for (const auto& [i, j] : pairs) {
                const double x = place.Left + dw * ((a[i].xMin + a[i].xMax) / 2) / slideWidth;
                const double y = top + dh * ((a[i].yMin + a[i].yMax) / 2) / slideHeight;
                const double tolerance = 0.01 * paperWidth;
                if (std::abs((b[j].xMin + b[j].xMax) / 2 - x) > tolerance ||
                    std::abs((b[j].yMin + b[j].yMax) / 2 - y) > tolerance) {
                    ++far;
                    ADD_FAILURE() << b[j].text << " at " << (b[j].xMin + b[j].xMax) / 2 << ","
                                  << (b[j].yMin + b[j].yMax) / 2 << " instead of " << x << "," << y;
                }
            }
            EXPECT_EQ(far, 0u);
            // A second reader finds the words too.
            const auto mupdf = RunProgram({"mutool", "draw", "-q", "-F", "txt", "-o", "-", ours}, Stderr::Merge);
            EXPECT_NE(mupdf.output.find("Slide"), std::string::npos) << mupdf.output;
        }
    }
}

// A web link, a mail link and a jump to slide 3 become annotations over
// their words; the javascript: and file: links of the deck do not. Every
// slide has an outline entry named by its title, "Slide N" without one.
// The report counts the words and links.
TEST_F(TextLayerConversion, LinksOutlineAndReport) {
    const fs::path out = dir / "out";
    const auto run = Convert({testing::testDeck("links.odp")},
                             {"-o", out, "--no-progress-bar", "--report", (dir / "report.jsonl").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path pdf = out / "links.pdf";
    const auto json = RunProgram({"qpdf", "--json", pdf}, Stderr::Merge).output;
    for (const char* expected : {"https://example.org/pressmark", "mailto:team@example.org", "/GoTo"})
        EXPECT_NE(json.find(expected), std::string::npos) << expected;
    for (const char* dropped : {"javascript", "file:"}) EXPECT_EQ(json.find(dropped), std::string::npos) << dropped;
    const auto outline = RunProgram({"mutool", "show", pdf, "outline"}, Stderr::Merge).output;
    EXPECT_EQ(std::count(outline.begin(), outline.end(), '\n'), 3) << outline;
    const auto links = outline.find("\"Links\""), second = outline.find("\"Slide 2\""),
               summary = outline.find("\"Summary\"");
    EXPECT_TRUE(links < second && second < summary && summary != std::string::npos) << outline;
    const std::string report = ReadAll(dir / "report.jsonl");
    EXPECT_NE(report.find("\"links\":3"), std::string::npos) << report;
    EXPECT_EQ(report.find("\"words\":0"), std::string::npos) << report;

    // Without the text: image-only pages, and the report says so.
    const auto plain = Convert({testing::testDeck("links.odp")},
                               {"-o", dir / "plain", "--text", "off", "--no-progress-bar", "--report",
                                (dir / "plain.jsonl").string()});
    ASSERT_EQ(plain.status, 0) << plain.output;
    const auto text = RunProgram({"pdftotext", "-q", dir / "plain" / "links.pdf", "-"}, Stderr::Merge).output;
    EXPECT_EQ(text.find_first_not_of("\n\f "), std::string::npos) << text;
    EXPECT_NE(ReadAll(dir / "plain.jsonl").find("\"words\":0,\"links\":0"), std::string::npos);
}

}  // namespace
}  // namespace pressmark
