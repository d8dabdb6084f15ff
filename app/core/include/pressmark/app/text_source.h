#pragma once
// The slides' text as the office laid it out, read from the text source the
// office writes beside the slide images on request (its own PDF export of
// the deck and a list of titles): the words with their boxes in reading
// order, the links with their areas, each slide's title, and the deck's
// title and language. Boxes are fractions of the slide, so they land on
// the slide image wherever the page fit puts it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "pressmark/writers/page_text.h"

namespace pressmark {

struct TDeckText {
    std::vector<TPageText> Pages;  // one per slide, in slide order
    std::string Title;             // the deck's title property; empty when it has none
    std::string Language;          // e.g. "en-US"; empty when unknown
    // Why the deck has no text layer (empty when Pages holds it): the
    // office could not export its text, or what it wrote cannot be read.
    std::string Problem;
};

// The graphic format to ask the office for: the slide images and, beside
// them, the text source.
std::string WithTextSource(const std::string& imageType);

// Reads the text source the office wrote into `folder` for a deck of
// `slides` slides. Never throws: a text source that is missing, damaged or
// does not match the slides leaves Pages empty and says why in Problem.
// Every slide gets an outline title: its title placeholder's text, else
// "Slide N".
TDeckText ReadDeckText(const std::filesystem::path& folder, std::size_t slides);

// Removes the text source from `folder` (it is never kept with the images).
void RemoveTextSource(const std::filesystem::path& folder) noexcept;

}  // namespace pressmark
