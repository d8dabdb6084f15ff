// The automatic compression on real decks nobody here wrote (the corpus):
// the decks are converted with --compression auto, their slide images are
// written again with Flate, and the auto documents must be at most 0.6 x the
// Flate ones in total, pass qpdf --check, be drawn page by page by poppler,
// mupdf and ghostscript, and hold every page within the similarity rule as
// an independent check computes it (scripts/check-page-similarity.py:
// poppler decodes, ImageMagick reads the slide, numpy and scikit-image
// measure). Skipped without a corpus, except under CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "pressmark/app/job.h"
#include "pressmark/app/slide_files.h"
#include "pressmark/testsupport/modules.h"
#include "pressmark/testsupport/require_corpus.h"
#include "pressmark/testsupport/run_program.h"
#include "pressmark/testsupport/temp_folder.h"

namespace pressmark::cli {
namespace {

namespace fs = std::filesystem;
using pressmark::testing::RunProgram;
using pressmark::testing::Stderr;
using pressmark::testing::TempFolder;

// Photos, embedded spreadsheets and documents, freeform shapes and pictures.
const char* const kDecks[] = {
    "br.com.diversas.palestras_Nelson_20-_20Temas_20Diversos_20XXXVI_pmrg_462538ba7a204-programa_alianca_12-04-2007."
    "ppt",
    "42474-2.ppt",
    "customGeo.ppt",
};

std::uintmax_t SizeOf(const fs::path& path) { return fs::file_size(path); }

TEST(AutoCompressionCorpus, SmallerThanFlateEveryPageWithinTheRuleAndReadable) {
    PRESSMARK_REQUIRE_CORPUS();
    if (const auto missing = pressmark::testing::modulesMissing()) GTEST_SKIP() << *missing;
    TempFolder dir;
    std::vector<std::string> command{SLIDEPRESS_CLI, "-c", "auto", "-q", "--no-progress-bar", "-o", dir / "auto"};
    for (const char* deck : kDecks) command.push_back(pressmark::testing::corpusDeck(deck));
    const auto converted = RunProgram(command, Stderr::Merge);
    ASSERT_EQ(converted.status, 0) << converted.output;

    std::uintmax_t autoBytes = 0, flateBytes = 0;
    for (const char* deck : kDecks) {
        const std::string name = JobNameFromPath(deck);
        SCOPED_TRACE(name);
        const fs::path document = dir / "auto" / (name + ".pdf");
        const fs::path slides = dir / "auto" / name;
        const fs::path flate = dir / (name + "-flate.pdf");
        const auto rewritten = RunProgram({SLIDEPRESS_CLI, "images", slides, "-o", flate, "-c", "flate", "-q"},
                                          Stderr::Merge);
        ASSERT_EQ(rewritten.status, 0) << rewritten.output;
        autoBytes += SizeOf(document);
        flateBytes += SizeOf(flate);

        const auto checked = RunProgram({"qpdf", "--check", document}, Stderr::Merge);
        EXPECT_EQ(checked.status, 0) << checked.output;
        const auto drawnByPoppler = RunProgram({"pdftoppm", "-r", "20", document, dir / "poppler"}, Stderr::Merge);
        EXPECT_EQ(drawnByPoppler.status, 0) << drawnByPoppler.output;
        EXPECT_EQ(drawnByPoppler.output, "");
        const auto drawnByMupdf = RunProgram({"mutool", "draw", "-q", "-r", "20", "-o", dir / "mupdf-%d.png", document},
                                             Stderr::Merge);
        EXPECT_EQ(drawnByMupdf.status, 0) << drawnByMupdf.output;
        // mutool warns of its own build ("ICC support is not available"); only errors count.
        EXPECT_EQ(drawnByMupdf.output.find("error"), std::string::npos) << drawnByMupdf.output;
        const auto drawnByGhostscript = RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage",
                                                    document},
                                                   Stderr::Merge);
        EXPECT_EQ(drawnByGhostscript.status, 0) << drawnByGhostscript.output;
        EXPECT_EQ(drawnByGhostscript.output, "");

        std::vector<std::string> similarity{"/usr/bin/python3",
                                            PRESSMARK_SOURCE_DIR "/scripts/check-page-similarity.py", document};
        for (const auto& slide : ListSlideImages(slides)) similarity.push_back(slide.string());
        const auto measured = RunProgram(similarity, Stderr::Merge);
        EXPECT_EQ(measured.status, 0) << measured.output;
    }
    EXPECT_LE(static_cast<double>(autoBytes), 0.6 * static_cast<double>(flateBytes))
        << "auto " << autoBytes << " bytes, flate " << flateBytes;
    std::cout << "auto " << autoBytes << " bytes, flate " << flateBytes
              << " bytes: " << static_cast<double>(autoBytes) / static_cast<double>(flateBytes) << " x\n";
}

}  // namespace
}  // namespace pressmark::cli
