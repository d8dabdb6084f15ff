// Job names: what the window's list shows, and what the documents and slide
// folders of the command line and the window are called.
#include <gtest/gtest.h>

#include "pressmark/app/job.h"

namespace pressmark {
namespace {

// Each case pairs a path with the name JobNameFromPath must give: the last path part cut before
// its first dot after any leading dots, so "Q3.review.ppt" gives "Q3" and "..ppt" stays whole; an
// empty part, "." or ".." falls back to "presentation".
TEST(JobName, FromPath) {
    struct Case {
        const char* name;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"plain deck", "/talks/deck.ppt", "deck"},
        {"cut before the first dot", "/talks/Q3.review.ppt", "Q3"},
        {"no folder, spaces kept", "Q3 review.pptx", "Q3 review"},
        {"a dot in the folder does not count", "/talks/v1.2/deck.odp", "deck"},
        {"UTF-8 name", "/t/Pr\u00e4sentation.v2.pptx", "Pr\u00e4sentation"},
        {"no extension", "/t/README", "README"},
        {"trailing dot", "/t/deck.", "deck"},
        {"hidden deck keeps its dot", "/t/.hidden.ppt", ".hidden"},
        {"hidden deck cut like any other", "/t/.Q3.review.ppt", ".Q3"},
        {"only an extension", "/t/.ppt", ".ppt"},
        {"two leading dots", "/t/..ppt", "..ppt"},
        {"no file name", "/t/", "presentation"},
        {"dot-dot would be the parent folder", "/t/..", "presentation"},
        {"dot would be the destination itself", ".", "presentation"},
    };
    // The streamed case name labels a failing row.
    for (const auto& c : cases) EXPECT_EQ(JobNameFromPath(c.path), c.expected) << c.name;
}

// The first two names differ only by the leading dot and stay apart; the third repeats "notes" and
// is numbered "notes (2)".
TEST(JobName, HiddenDeckAndVisibleNamesakeWriteTwoDocuments) {
    const auto jobs = MakeJobs({"/t/notes.ppt", "/t/.notes.ppt", "/u/notes.pps"});
    EXPECT_EQ(UniqueOutputNames(jobs), (std::vector<std::string>{"notes", ".notes", "notes (2)"}));
}

}  // namespace
}  // namespace pressmark
