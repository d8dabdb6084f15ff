/*
 * Checks the ASCII case helpers against tables of cases: folding in both directions, and
 * comparison, including the edges of the letter ranges, bytes above 0x7F and empty text.
 */
#include "pressmark/base/ascii.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using namespace pressmark;

struct FoldCase {
    const char* name;
    std::string text, lower, upper;
};

// The neighbours of the letter ranges ('@', '[', '`', '{') and bytes beyond
// ASCII must stay as they are, also under a locale that has letters there.
TEST(Ascii, FoldsOnlyAsciiLetters) {
    // The current LC_CTYPE is saved and restored at the end so that later tests keep their locale;
    // a UTF-8 locale is set to show that folding ignores it.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const FoldCase cases[] = {
        {"letters", "Slide01.BMP", "slide01.bmp", "SLIDE01.BMP"},
        {"range edges", "@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
        {"latin-1 bytes", "\xC4\xD6\xE4", "\xC4\xD6\xE4", "\xC4\xD6\xE4"},
        {"utf-8 text", "\xC3\x84pfel", "\xC3\x84pfel", "\xC3\x84PFEL"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii::lowered(c.text), c.lower) << c.name;
        EXPECT_EQ(ascii::uppered(c.text), c.upper) << c.name;
        // Each lower and upper pair must compare equal, which also checks that non-letter bytes
        // match themselves.
        EXPECT_TRUE(ascii::equalsIgnoringCase(c.lower, c.upper)) << c.name;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Ascii, ComparesIgnoringCaseOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // '@' and '`', and '[' and '{', differ by the same 0x20 as a case pair, so these cases check
    // that only real letters are folded.
    const Case cases[] = {
        {"HKEY_Classes", "hkey_CLASSES", true},
        {"letter", "Letter", true},
        {"a4", "A5", false},
        {"ab", "abc", false},
        {"@", "`", false},
        {"[", "{", false},
        {"\xC4", "\xE4", false},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ascii::equalsIgnoringCase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
}

}  // namespace
