#pragma once
// Counts in the words the program shows: "1 page", "2 pages".
#include <cstddef>
#include <string>
#include <string_view>

namespace pressmark {

// `count` and `noun`, the noun in its plural (noun + "s") unless the count is
// exactly one. Only for nouns that form their plural so.
inline std::string Counted(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// "1 of 1 presentation", "3 of 15 presentations": the noun agrees with the
// total it is counted out of.
inline std::string CountedOutOf(std::size_t count, std::size_t total, std::string_view noun) {
    return std::to_string(count) + " of " + Counted(total, noun);
}

}  // namespace pressmark
