#pragma once
// Finding slide images and presentations, and putting them in one order.
// Both front ends find decks here, so a folder gives the same decks in the
// same order, and so the same "<name> (2)" documents, from either.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pressmark {

// Orders file names as people number slides: runs of digits compare by value
// (Slide2 before Slide10), other characters case-insensitively; names equal
// under that rule fall back to plain byte order so the order is total.
bool SlideOrderLess(std::string_view a, std::string_view b);

// Regular files in `folder` whose extension is ".bmp" in any case, in slide
// order. A folder that cannot be listed throws ReadError naming it.
std::vector<std::filesystem::path> ListSlideImages(const std::filesystem::path& folder);

// The pages for a list of BMP files and folders, as given on a command line:
// a file stands for itself, a folder for its BMP files in slide order. A name
// that is neither throws ReadError.
std::vector<std::filesystem::path> ExpandImageArguments(const std::vector<std::filesystem::path>& arguments);

// The presentation kinds the front ends take, by extension (any case).
inline constexpr std::array<std::string_view, 5> kDeckExtensions{".ppt", ".pps", ".pptx", ".ppsx", ".odp"};

// The kinds as messages name them: ".ppt, .pps, .pptx, .ppsx, .odp".
std::string DeckKindsText();
// The kinds as file-dialog patterns: "*.ppt *.pps *.pptx *.ppsx *.odp".
std::string DeckFilePatterns();

// Whether the file name ends in one of kDeckExtensions, in any case.
bool IsDeckFileName(const std::filesystem::path& path);

// The presentations directly in `folder` (regular files, or links to them,
// whose names IsDeckFileName takes; subfolders are not entered), in slide
// order of their file names. A folder that cannot be listed throws
// ReadError naming it.
std::vector<std::filesystem::path> ListDecks(const std::filesystem::path& folder);

}  // namespace pressmark
