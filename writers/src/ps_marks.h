#pragma once
// The pdfmark lines of a PostScript document: its title and language once,
// after the prolog, and each page's outline entry and links at the start of
// the page, in default user space (before the page scales to its image).
#include <cstdint>
#include <string>
#include <vector>

#include "pressmark/writers/page_text.h"
#include "text_layer.h"

namespace pressmark {

std::vector<std::string> PSDocumentMarks(const std::string& title, const std::string& language);

// Adds the links written to `links`.
std::vector<std::string> PSPageMarks(const TPageText& text, std::int64_t pageNumber, const TImageRect& image,
                                     std::size_t& links);

}  // namespace pressmark
