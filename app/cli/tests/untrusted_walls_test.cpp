// Decks from strangers on a machine where Landlock cannot be had: the run
// refuses them with one message that names what is missing and the two
// ways on, and converts nothing; either way on then converts.
#include <gtest/gtest.h>

#include <filesystem>

#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/modules.h"
#include "pressmark/testsupport/run_program.h"
#include "pressmark/testsupport/temp_folder.h"
#include "exit_status.h"

namespace pressmark::cli {
namespace {

namespace fs = std::filesystem;
using pressmark::testing::RunProgram;
using pressmark::testing::Stderr;
using pressmark::testing::TempFolder;

// Counts the places where `part` begins in `text`, overlaps included, since each search resumes
// one character past the last hit: "aaa" with "aa" gives 2.
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every case converts two copies of one deck under WITHOUT_LANDLOCK, where Landlock calls fail,
// and checks whether the run converts or refuses.
TEST(WithoutLandlock, DecksFromStrangersAreRefusedUnlessTheUserSaysOtherwise) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        pressmark::testing::EnvChanges env;
        bool converts;
    };
    // Only trusting all links or turning the office sandbox off lets the run convert;
    // "--allow-links beside" is still refused like the default.
    const Case cases[] = {
        {"default", {}, {}, false},
        {"beside", {"--allow-links", "beside"}, {}, false},
        {"trusted decks", {"--allow-links", "all"}, {}, true},
        {"sandbox off", {}, {{"PRESSMARK_OFFICE_SANDBOX", "off"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder out;
        // Two decks, so that a refusal can be shown to stop the whole run rather than one deck.
        fs::copy_file(pressmark::testing::testDeck("text.pps"), out / "one.pps");
        fs::copy_file(pressmark::testing::testDeck("text.pps"), out / "two.pps");
        // The wrapper runs first and executes the CLI with the rest of these arguments; one job
        // keeps the two decks in sequence.
        std::vector<std::string> argv = {WITHOUT_LANDLOCK,
                                         SLIDEPRESS_CLI,
                                         (out / "one.pps").string(),
                                         (out / "two.pps").string(),
                                         "--output",
                                         out.path().string(),
                                         "--jobs",
                                         "1"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const auto run = RunProgram(argv, Stderr::Merge, c.env);
        // The first deck's document exists exactly when the case is expected to convert.
        EXPECT_EQ(fs::exists(out / "one.pdf"), c.converts) << run.output;
        if (c.converts) {
            EXPECT_EQ(run.status, kExitConverted) << run.output;
            continue;
        }
        EXPECT_NE(run.status, kExitConverted) << run.output;
        // A refused run converts nothing, so the second deck has no document either.
        EXPECT_FALSE(fs::exists(out / "two.pdf"));
        // Said once, with what is missing and both ways on.
        EXPECT_EQ(Count(run.output, "Landlock ("), 1u) << run.output;
        EXPECT_NE(run.output.find("--allow-links all"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("PRESSMARK_OFFICE_SANDBOX=off"), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace pressmark::cli
