// Real presentations nobody here wrote (the corpus, see
// pressmark/testsupport/decks.h): slide counts against its manifest, the
// files the office cannot open, and the slides against LibreOffice's own PDF
// export. Skipped without a corpus, except under CI.
#include "support/fidelity.h"
#include "pressmark/testsupport/require_corpus.h"

using namespace pressmark::office;
using namespace office_test;

namespace {

// One office session serves every file. Each deck is closed before the next opens, so no document
// of one file stays open while the next is counted. counts.at throws when a name is missing from
// the manifest.
TEST(OfficeCorpus, SlideCountsMatchTheManifest) {
    PRESSMARK_REQUIRE_CORPUS();
    auto session = std::make_shared<OfficeSession>(OfficeProcess::start(OfficeSettings::fromEnvironment()));
    auto counts = manifestSlideCounts();
    for (const char* name : {"basic_test_ppt_file.ppt", "53446.ppt", "PPT95.ppt", "57272_corrupted_usereditatom.ppt",
                             "unc- oxford.ppt", "with_japanese.pptx", "testODP_NPE.odp",
                             "clusterfuzz-testcase-minimized-POIHSLFFuzzer-5962760801091584.ppt"}) {
        SlideDeck deck(session, corpus(name));
        EXPECT_EQ(deck.slideCount(), counts.at(name)) << name;
        deck.close();
    }
    // A manifest count of -1 marks a file the office cannot open. The ASSERT stops the test if the
    // manifest says otherwise, instead of reporting an opened file as a failure. An opened file is
    // reported as a failure; a refused one must raise pressmark::Error naming the file and saying
    // "cannot open".
    for (const char* name : {"pictures.ppt", "backgrounds.ppt", "rc4cryptoapi_password.ppt"}) {
        ASSERT_EQ(counts.at(name), -1) << name << ": the manifest says the office reads it";
        try {
            SlideDeck deck(session, corpus(name));
            ADD_FAILURE() << name << ": opened";
        } catch (const pressmark::Error& e) {
            EXPECT_EQ(e.file(), corpus(name));
            EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
        }
    }
}

// Seven corpus files across .ppt, .pptx and .odp go through the same PDF comparison as the
// generated decks. Two of them are also passed by name as the last argument.
TEST(OfficeCorpus, SlidesMatchLibreOfficesOwnPdfExport) {
    PRESSMARK_REQUIRE_CORPUS();
    TempFolder dir;
    std::vector<std::string> files;
    for (const char* name :
         {"robot_overview_Hebrew.ppt", "56260.ppt", "table_test.ppt", "with_japanese.pptx",
          "LibreOfficeImpress_odp_1.3.odp", "iisd_report.ppt", "ParagraphStylesShorterThanCharStyles.ppt"})
        files.push_back(corpus(name));
    expectSlidesLikeOwnPdfExport(files, dir, {"robot_overview_Hebrew", "iisd_report"});
}

}  // namespace
