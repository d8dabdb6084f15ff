/*
 * Folds ASCII letters one byte at a time, so results never depend on the locale and every byte
 * above 0x7F stays as it is.
 */
#include "pressmark/base/ascii.h"

#include <algorithm>

namespace pressmark::ascii {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toLower(c);
    return out;
}

std::string uppered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = toUpper(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    // The sizes are compared first because std::equal with three iterators reads b only up to a's
    // length.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

}  // namespace pressmark::ascii
