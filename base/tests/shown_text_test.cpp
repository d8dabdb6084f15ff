/*
 * Checks ShownText against a table of inputs and their expected escaped forms, covering terminal
 * escape sequences, forged log lines, C1 controls, ill-formed UTF-8, and text that must pass
 * through unchanged.
 */
#include "pressmark/base/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pressmark::ShownText;

TEST(ShownText, EscapesControlCharactersAndKeepsPrintableText) {
    struct Case {
        const char* name;
        std::string text, shown;
    };
    // The expected outputs use lower-case hex; each ill-formed sequence is escaped byte by byte
    // because Utf8Length rejects the whole sequence and ShownText then moves on one byte at a
    // time.
    const Case cases[] = {
        {"plain", "Talk (2).ppt", "Talk (2).ppt"},
        {"terminal title", "a\x1b]0;owned\x07z", "a\\x1b]0;owned\\x07z"},
        {"colour", "\x1b[31mred", "\\x1b[31mred"},
        {"forged line", "deck\n10:42:07:Exporting Completed", "deck\\n10:42:07:Exporting Completed"},
        {"tab and return", "a\tb\rc", "a\\tb\\rc"},
        {"other C0 and DEL", std::string("\x01\x08\x1f\x7f", 4), "\\x01\\x08\\x1f\\x7f"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"C1 CSI in UTF-8",
         "a\xC2\x9B"
         "31mb",
         "a\\xc2\\x9b31mb"},
        {"C1 edges", "\xC2\x80\xC2\x9F\xC2\xA0", "\\xc2\\x80\\xc2\\x9f\xC2\xA0"},
        {"UTF-8 text", "\xC3\x84pfel \xE2\x82\xAC \xF0\x9F\x8E\x89", "\xC3\x84pfel \xE2\x82\xAC \xF0\x9F\x8E\x89"},
        {"lone 8-bit CSI",
         "a\x9B"
         "b",
         "a\\x9bb"},
        {"Latin-1 byte", "\xC4pfel", "\\xc4pfel"},
        {"cut sequence", "ab\xE2\x82", "ab\\xe2\\x82"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"backslash stays", "a\\x1b", "a\\x1b"},
        {"empty", "", ""},
    };
    // EXPECT_EQ lets every case run, and each case's name tells which one failed.
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.text), c.shown) << c.name;
}

}  // namespace
