/*
 * Finds slide images and presentation decks in folders and orders them as a person reads numbered
 * names: digit runs compare by value, and other characters compare case-insensitively.
 * ListSlideImages and ListDecks share one pattern. They walk the directory with error codes, keep
 * regular files whose extension matches, throw ReadError if the listing fails, then sort by
 * SlideOrderLess on file names. ExpandImageArguments flattens command-line arguments into a page
 * list, replacing each folder by its sorted BMP files and keeping the arguments' own order.
 */
#include "pressmark/app/slide_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "pressmark/base/ascii.h"
#include "pressmark/base/errors.h"

namespace pressmark {
namespace fs = std::filesystem;
namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// Bytes beyond ASCII compare by their unsigned value.
int Lower(char c) { return static_cast<unsigned char>(ascii::toLower(c)); }

// Compares two digit runs by value without converting them (they may be longer
// than any integer type): strip leading zeros, then longer is larger, then
// lexicographic. Returns <0, 0, >0.
int CompareNumbers(std::string_view a, std::string_view b) {
    // A run of only zeros, such as "000", strips to empty, so it equals "0", which also strips to
    // empty.
    const auto strip = [](std::string_view s) {
        const auto first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    // Example: "12" against "009" strips to "12" and "9"; the sizes are 2 and 1, so the result is
    // 1 and 12 sorts after 9.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

std::size_t DigitRunEnd(std::string_view s, std::size_t from) {
    while (from < s.size() && IsDigit(s[from])) ++from;
    return from;
}

// Walks both names in step, one digit run or one character at a time. Example: "slide2" against
// "Slide10" matches "slide" case-insensitively, then 2 against 10 gives a negative result.
int CompareSlideOrder(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::size_t ei = DigitRunEnd(a, i), ej = DigitRunEnd(b, j);
            if (const int c = CompareNumbers(a.substr(i, ei - i), b.substr(j, ej - j)); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        if (const int c = Lower(a[i]) - Lower(b[j]); c != 0) return c;
        ++i;
        ++j;
    }
    // All compared parts matched, so a name that still has characters left sorts after the shorter
    // one.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Matches exactly ".bmp" in any case: "a.BMP" matches, while "a.bmpx" and "a.bm" do not.
bool HasBmpExtension(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext.size() == 4 && ext[0] == '.' && Lower(ext[1]) == 'b' && Lower(ext[2]) == 'm' && Lower(ext[3]) == 'p';
}

}  // namespace

bool SlideOrderLess(std::string_view a, std::string_view b) {
    // Names equal under the natural order, such as "a01" and "a1" or "A" and "a", fall back to
    // byte order. This keeps the sort a strict ordering with one fixed result; "a01" sorts first
    // because '0' < '1'.
    if (const int c = CompareSlideOrder(a, b); c != 0) return c < 0;
    return a < b;
}

std::vector<fs::path> ListSlideImages(const fs::path& folder) {
    std::vector<fs::path> images;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // The loop stops at the first iteration error, which is then reported after the loop instead
    // of being skipped.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // An entry whose type cannot be read is not treated as a regular file, so it is silently
        // left out.
        std::error_code typeError;
        if (it->is_regular_file(typeError) && HasBmpExtension(it->path())) images.push_back(it->path());
    }
    if (error) throw ReadError(folder.string(), "cannot list the folder: " + error.message());
    std::sort(images.begin(), images.end(), [](const fs::path& x, const fs::path& y) {
        return SlideOrderLess(x.filename().string(), y.filename().string());
    });
    return images;
}

std::string DeckKindsText() {
    std::string text;
    // Joins the extensions with ", ". Two extensions x and y give "x, y"; an empty table gives an
    // empty string.
    for (const auto ext : kDeckExtensions) text += (text.empty() ? "" : ", ") + std::string(ext);
    return text;
}

std::string DeckFilePatterns() {
    std::string text;
    // Builds a space-separated wildcard list: two extensions x and y give "*x *y".
    for (const auto ext : kDeckExtensions) text += (text.empty() ? "*" : " *") + std::string(ext);
    return text;
}

bool IsDeckFileName(const fs::path& path) {
    // The extension is lowered before the lookup, so an upper-case extension is looked up in its
    // lower-case form.
    const std::string ext = ascii::lowered(path.extension().string());
    return std::find(kDeckExtensions.begin(), kDeckExtensions.end(), ext) != kDeckExtensions.end();
}

std::vector<fs::path> ListDecks(const fs::path& folder) {
    std::vector<fs::path> decks;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && IsDeckFileName(it->path())) decks.push_back(it->path());
    }
    if (error) throw ReadError(folder.string(), "cannot list the folder: " + error.message());
    std::sort(decks.begin(), decks.end(), [](const fs::path& x, const fs::path& y) {
        return SlideOrderLess(x.filename().string(), y.filename().string());
    });
    return decks;
}

std::vector<fs::path> ExpandImageArguments(const std::vector<fs::path>& arguments) {
    std::vector<fs::path> pages;
    for (const auto& argument : arguments) {
        std::error_code error;
        // An error from status is not thrown here. A missing path yields a not-found status and
        // reaches the branches below.
        const auto status = fs::status(argument, error);
        // A folder must contain at least one BMP file. A regular file given directly is accepted
        // whatever its extension.
        if (fs::is_directory(status)) {
            auto images = ListSlideImages(argument);
            if (images.empty()) throw ReadError(argument.string(), "the folder holds no BMP file");
            pages.insert(pages.end(), images.begin(), images.end());
        } else if (fs::is_regular_file(status)) {
            pages.push_back(argument);
        } else if (fs::exists(status)) {
            throw ReadError(argument.string(), "not a regular file (a pipe, socket or device) and so not an image");
        } else if (fs::is_symlink(fs::symlink_status(argument, error))) {
            throw ReadError(argument.string(), "a link to nothing (its target does not exist)");
        } else {
            // error now holds the result of symlink_status. Any failure other than not-found is
            // shown with its own system message.
            throw ReadError(argument.string(), error && error != std::errc::no_such_file_or_directory
                                                   ? error.message()
                                                   : "no such file or folder");
        }
    }
    return pages;
}

}  // namespace pressmark
