// Our office's slide images against LibreOffice's own PDF export of the same
// files: LibreOffice's templates (saved as .ppt and .pps here) and the
// generated test decks (pictures, right-to-left and CJK text, page sizes).
// The measure is described in support/fidelity.h.
#include "support/fidelity.h"
#include "pressmark/testsupport/decks.h"

using namespace office_test;

namespace {

const char* const kTemplates[] = {"Beehive", "Focus", "Vintage"};
const char* const kTestDecks[] = {"text.ppt", "pictures.pptx", "hebrew.ppt", "cjk.pptx",
                                  "a4.odp",   "portrait.ppt",  "wide.ppsx"};

TEST(OfficeFidelity, SlidesMatchLibreOfficesOwnPdfExport) {
    TempFolder dir;
    const std::string decks = dir / "decks";
    std::vector<std::string> templates;
    for (const char* t : kTemplates) templates.push_back(pressmark::testing::officeTemplate(t));
    convert("ppt", templates, decks, dir / "profile");
    convert("pps", templates, dir / "pps", dir / "profile");
    std::vector<std::string> files;
    for (const char* t : kTemplates) {
        files.push_back(decks + "/" + t + ".ppt");
        // The show copy gets a name of its own so that its PDF does not
        // overwrite the .ppt's.
        files.push_back(decks + "/" + t + ".show.pps");
        std::filesystem::rename(dir / "pps" / (std::string(t) + ".pps"), files.back());
    }
    for (const char* d : kTestDecks) files.push_back(pressmark::testing::testDeck(d));
    expectSlidesLikeOwnPdfExport(files, dir, {"text", "hebrew", "pictures"});
}

}  // namespace
