#pragma once
// The .reg text format (registry.h shows it): a key tree written out and
// read back. What parse() accepts, serialize() writes back to text that
// parses to the same tree.
#include <string>
#include <string_view>

#include "registry_tree.h"

namespace pressmark::platform::reg {

std::string serialize(const Node& root);

struct ParseResult {
    bool ok = true;
    std::string problem;  // "line N: why" when not ok
};

// Adds what `text` holds to `root`.
ParseResult parse(std::string_view text, Node* root);

}  // namespace pressmark::platform::reg
