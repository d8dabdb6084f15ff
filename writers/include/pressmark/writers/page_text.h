#pragma once
// What a page knows of its slide besides the pixels: the words the office
// laid out, the slide's links and its title. Everything is placed in
// fractions of the slide image (0,0 its top-left corner, 1,1 its
// bottom-right), so the writers map it through the same page fit, paper
// orientation and position as the image, whatever the paper.
//
// A PDF page carries the words as an invisible text layer (searchable,
// selectable, never drawn), the links as link annotations and the title as
// its outline entry; a PostScript page carries the links and the title as
// pdfmark operators (distillers make links and bookmarks of them, printers
// ignore them).
#include <string>
#include <vector>

namespace pressmark {

struct TPageBox {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // fractions of the image, Top < Bottom
};

struct TPageWord {
    std::string Text;  // UTF-8, in logical (reading) order
    TPageBox Box;
    // True when the word runs right to left: its characters are laid out
    // from the box's right edge, as the office drew them.
    bool RightToLeft = false;
    // How the word runs on the slide, in quarter turns clockwise: 0 left to
    // right, 1 top to bottom, 2 upside down, 3 bottom to top (an axis
    // label). The layer runs the word the same way, so readers group it
    // with the words it belongs to.
    int Rotation = 0;
    // The size the office set the word in, as a fraction of the image's
    // height; 0 when unknown (the box's extent across the word stands in).
    // Readers group words into lines and blocks by their size and split
    // them at gaps measured in it, so the layer repeats the office's size
    // rather than the box's height, which also holds the font's ascent and
    // descent and so differs from font to font at one size.
    double Size = 0;
    // Where the glyphs stand across the box, as a fraction of the box from
    // the edge their tops point at (0 when unknown: the glyphs are centred
    // across the box). Words of one line in different fonts have boxes of
    // different heights but one baseline, and readers line words up by it.
    double Baseline = 0;
};

struct TPageLink {
    TPageBox Box;
    // An address (only http, https and mailto are kept by the writers) or,
    // when TargetPage > 0, a jump to that page (1-based) of the document.
    std::string URI;
    int TargetPage = 0;
};

struct TPageText {
    std::vector<TPageWord> Words;
    std::vector<TPageLink> Links;
    std::string OutlineTitle;  // UTF-8; empty: no outline entry for this page
};

// Whether a link's address may go into a document: web and mail addresses
// only, so a deck cannot plant a javascript: or file: action on a reader.
bool AllowedLinkAddress(const std::string& uri);

// A PDF text string for `utf8`: the bytes as they are when they are all
// printable ASCII, otherwise UTF-16BE behind a byte order mark (what PDF
// readers take for Unicode in titles, outline entries and /Lang).
std::string PDFTextStringBytes(const std::string& utf8);

// The code points of `utf8`; a malformed sequence gives U+FFFD.
std::u32string DecodeUtf8(const std::string& utf8);

}  // namespace pressmark
