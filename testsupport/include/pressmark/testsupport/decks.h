#pragma once
// The presentations tests convert: the ones the build makes itself
// (testsupport/decks/make_test_decks.py, run by the test fixture
// "test_decks" into the build tree), and the optional corpus of real decks
// nobody here wrote.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace pressmark::testing {

// A generated deck by its file name, e.g. testDeck("text.ppt").
inline std::string testDeck(const std::string& name) {
    return (std::filesystem::path(PRESSMARK_TEST_DECKS_DIR) / name).string();
}

// One of the office's own presentation templates (e.g. "Beehive"), from the
// office installation the build uses.
inline std::string officeTemplate(const std::string& name) {
    return std::string(PRESSMARK_LO_TEMPLATES) + "/" + name + ".otp";
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The background colour of slide n (1-based) of every generated deck; the
// generator's slide_colour() says the same.
inline Rgb slideColour(int n) { return {64 + (n * 37) % 160, 64 + (n * 91) % 160, 64 + (n * 53) % 160}; }

// The marks in the corners of every generated slide, a tenth of the page high.
inline constexpr Rgb TopLeftMark{255, 0, 0}, TopRightMark{0, 255, 0}, BottomLeftMark{0, 0, 255},
    BottomRightMark{0, 0, 0};
// The colour of the pictures in pictures.pptx.
inline constexpr Rgb PictureColour{255, 0, 255};
inline constexpr const char* DeckPassword = "pressmark";

// The corpus folder: $PRESSMARK_CORPUS_DIR, else the build's setting.
inline std::filesystem::path corpusDir() {
    const char* set = std::getenv("PRESSMARK_CORPUS_DIR");
    return set && *set ? std::filesystem::path(set) : std::filesystem::path(PRESSMARK_CORPUS_DIR);
}

inline std::string corpusDeck(const std::string& name) { return (corpusDir() / name).string(); }

// Why the corpus cannot be used, or nothing when it can.
inline std::optional<std::string> corpusMissing() {
    std::error_code ec;
    if (std::filesystem::is_regular_file(corpusDir() / "MANIFEST.tsv", ec)) return std::nullopt;
    return "no corpus of real presentations at " + corpusDir().string() +
           " (a folder with MANIFEST.tsv): set PRESSMARK_CORPUS_DIR in the environment, or "
           "-DPRESSMARK_CORPUS_DIR=<folder> for the build, to run these tests";
}

// Under CI the corpus is always there, so its absence is a failure there.
inline bool underCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

}  // namespace pressmark::testing
