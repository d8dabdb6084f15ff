// Which files of a folder are decks, and their order: the one rule both
// front ends use, so that a folder gives the same decks, in the same order,
// and so the same "<name> (2)" documents from the window and the command line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pressmark/app/slide_files.h"
#include "pressmark/base/errors.h"
#include "pressmark/testsupport/temp_folder.h"

namespace pressmark {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::vector<std::string> Names(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(path.filename().string());
    return names;
}

TEST(DeckFiles, FolderListsItsDecksInOneOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;     // created in this order
        std::vector<std::string> expected;  // the decks, in their order
    } const cases[] = {
        {"digits by value",
         {"talk 10.ppt", "talk 2.ppt", "talk 002a.ppt", "talk 1.ppt"},
         {"talk 1.ppt", "talk 2.ppt", "talk 002a.ppt", "talk 10.ppt"}},
        {"case ignored, then bytes", {"b.ppt", "B.PPT", "a.pptx", "A.odp"}, {"A.odp", "a.pptx", "B.PPT", "b.ppt"}},
        // Bytes beyond ASCII compare by value: accented names after z, the
        // same on every machine whatever its language.
        {"accents",
         {"\xC3\xA9"
          "cole.ppt",
          "ecole.ppt", "zebra.ppt",
          "\xC3\x89"
          "t\xC3\xA9.pps"},
         {"ecole.ppt", "zebra.ppt",
          "\xC3\x89"
          "t\xC3\xA9.pps",
          "\xC3\xA9"
          "cole.ppt"}},
        {"dots in names",
         {"v1.10.ppt", "v1.2.pptx", "v1.2.ppsx", "a.b.c.odp"},
         {"a.b.c.odp", "v1.2.ppsx", "v1.2.pptx", "v1.10.ppt"}},
        {"every kind, and what is no deck",
         {"n.txt", "d.PpSx", "c.ppt.bak", "b.ODP", "a.pps", "e.pptx", "pptx"},
         {"a.pps", "b.ODP", "d.PpSx", "e.pptx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempFolder folder("deck-files");
        for (const auto& file : c.files) Touch(folder.path() / file);
        fs::create_directory(folder.path() / "inner.ppt");  // a folder is never a deck, nor entered
        Touch(folder.path() / "inner.ppt" / "x.ppt");
        EXPECT_EQ(Names(ListDecks(folder.path())), c.expected);
        for (const auto& deck : ListDecks(folder.path())) EXPECT_EQ(deck.parent_path(), folder.path());
    }
}

TEST(DeckFiles, KindsAndUnreadableFolder) {
    for (const char* name : {"a.ppt", "A.PPS", "x.y.pptx", "b.Ppsx", "c.odp"})
        EXPECT_TRUE(IsDeckFileName(name)) << name;
    for (const char* name : {"a.txt", "ppt", "a.ppt.bak", "a.pptm", "a."}) EXPECT_FALSE(IsDeckFileName(name)) << name;
    EXPECT_EQ(DeckKindsText(), ".ppt, .pps, .pptx, .ppsx, .odp");
    EXPECT_EQ(DeckFilePatterns(), "*.ppt *.pps *.pptx *.ppsx *.odp");
    try {
        ListDecks("/nonexistent-folder-for-deck-files");
        ADD_FAILURE() << "no error";
    } catch (const ReadError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder-for-deck-files"), std::string::npos);
    }
}

}  // namespace
}  // namespace pressmark
