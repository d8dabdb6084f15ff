#pragma once
// The parts of a PDF document that come from the slides' text rather than
// their pixels: the invisible text layer with its one font, the link
// annotations and the outline.
//
// The font is glyph-less: a CID font whose glyphs have no outline and one
// width, addressed through Identity-H. A character's code is its own
// Unicode value (characters past the basic plane get codes of the
// surrogate range, which no character has), so the ToUnicode map that
// turns codes back into characters is one range per 256 characters in use,
// and a reader searches and copies real text while nothing is ever drawn
// (render mode 3 besides). Each word is set at the office's size for it
// (its box's height when unknown), on the office's baseline or centred
// across its box, and scaled horizontally (Tz) to its box's width, so a
// selection sits on the word the image shows. Text space is in tenths of a
// point, so sizes and positions are whole numbers, and each word is placed
// by a move from the one before it rather than by a text matrix of its
// own. The map and the font are only complete once every page is in, so
// they are filled when the document is finished.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pressmark/writers/page_text.h"
#include "pressmark/writers/pdf_objects.h"

namespace pressmark {

// Where the image lies on the page, in points from the paper's bottom-left
// corner: what fractions of the image are mapped into.
struct TImageRect {
    double Left = 0, Bottom = 0, Width = 0, Height = 0;
};

class PDFTextAndLinks {
public:
    // The font's objects are registered with the first page that has words.
    // Answers the operators that set the page's words (empty without words)
    // and records the page's links and outline title.
    std::string AddPage(TPDFObjectList& objects, const TPageText* text, const TImageRect& image);
    // Forgets the page AddPage recorded last (its page could not be added).
    void DropLastPage() noexcept;
    bool HasFont() const noexcept { return font_ != nullptr; }
    std::int32_t FontNumber() const noexcept;

    // Fills the font's maps, adds the pages' annotations and registers the
    // outline (answered; null when no page has a title).
    TPDFDictionaryObject* Finish(TPDFObjectList& objects, const std::vector<TPDFDictionaryObject*>& pages);

    std::size_t WordCount() const noexcept { return words_; }
    std::size_t LinkCount() const noexcept { return links_; }

private:
    struct TPlacedLink {
        double Left, Bottom, Right, Top;  // points
        std::string URI;
        int TargetPage;
    };
    struct TPageExtras {
        std::vector<TPlacedLink> Links;
        std::string OutlineTitle;
        std::size_t Words = 0;
    };

    void RegisterFont(TPDFObjectList& objects);
    // The code of a character; 0 when it has none (the character is left
    // out).
    std::uint16_t CodeOf(char32_t character);

    TPDFDictionaryObject* font_ = nullptr;
    TPDFStreamObject* fontFile_ = nullptr;
    TPDFStreamObject* toUnicode_ = nullptr;
    // Which blocks of 256 codes the pages use, for the ToUnicode ranges.
    std::vector<bool> blocksInUse_ = std::vector<bool>(256, false);
    std::uint16_t highestCode_ = 0;
    // Characters past the basic plane, by code - kFirstExtraCode.
    std::map<char32_t, std::uint16_t> extraCodes_;
    std::vector<char32_t> extraCharacters_;
    std::vector<TPageExtras> pages_;
    std::size_t words_ = 0;
    std::size_t links_ = 0;
};

// A TrueType font of `glyphs` glyphs (at least two: .notdef and a blank
// one, at most 65535), none with an outline, all 500 units wide on a
// 1000-unit em, ascent 1000, descent 0.
std::vector<std::uint8_t> GlyphLessTrueType(std::uint32_t glyphs = 2);

// Numbers in content streams: at most two decimals, no trailing zeros.
std::string ShortNumber(double value);

}  // namespace pressmark
