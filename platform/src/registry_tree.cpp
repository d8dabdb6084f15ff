/*
 * Turns backslash-separated key paths into tree positions. splitPath checks and splits a path,
 * findNode and createNode walk the children maps by folded name, and splitLast cuts off the last
 * level for callers that address a key through its parent.
 */
#include "registry_tree.h"

namespace pressmark::platform::reg {

bool splitPath(std::string_view path, std::vector<std::string_view>* parts) {
    parts->clear();
    if (path.empty()) return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        // An empty part also catches a leading or trailing backslash, and two backslashes in a
        // row.
        if (part.empty() || part.size() > kMaxKeyNameLength ||
            part.find_first_of(std::string_view("\0\r\n", 3)) != part.npos)
            return false;
        parts->push_back(part);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool storable(std::string_view text) { return text.find_first_of(std::string_view("\0\r\n", 3)) == text.npos; }

Node* createNode(Node& root, std::string_view path, bool* created) {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) return nullptr;
    Node* node = &root;
    for (auto part : parts) {
        auto [it, inserted] = node->children.try_emplace(folded(part));
        if (inserted) {
            it->second.name = std::string(part);
            *created = true;
        }
        node = &it->second;
    }
    return node;
}

// For example, "A\B\Cd" gives {"A\B", "cd"} and "Top" gives {"", "top"}; only the last level is
// folded.
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return {"", folded(path)};
    return {path.substr(0, slash), folded(path.substr(slash + 1))};
}

}  // namespace pressmark::platform::reg
