#pragma once
// The registry's keys in memory: a tree of named keys holding string
// values, with names compared case-insensitively (ASCII) and kept in the
// case they were created with. One tree lives for one transaction
// (registry_store.h); the .reg text format reads and writes it
// (registry_text.h).
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pressmark/base/ascii.h"

namespace pressmark::platform::reg {

inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;

// The form a name is looked up by.
inline std::string folded(std::string_view name) { return ascii::lowered(name); }

struct Node {
    std::string name;
    std::map<std::string, std::pair<std::string, std::string>> values;  // folded name -> (name, data)
    std::map<std::string, Node> children;                               // folded name -> child
};

// Splits "A\B\C" into names; false when a name is empty, too long or holds a
// character the file cannot carry.
bool splitPath(std::string_view path, std::vector<std::string_view>* parts);

// True when the file can carry `text` as a name or value (no NUL, CR, LF).
bool storable(std::string_view text);

// The key at `path` below `root`, or null. Works on both the tree being
// changed and a read-only one.
template <class TreeNode>
TreeNode* findNode(TreeNode& root, std::string_view path) {
    std::vector<std::string_view> parts;
    if (!splitPath(path, &parts)) return nullptr;
    TreeNode* node = &root;
    for (auto part : parts) {
        auto it = node->children.find(folded(part));
        if (it == node->children.end()) return nullptr;
        node = &it->second;
    }
    return node;
}

// Creates missing levels; answers the node (null for a malformed path) and
// sets *created when anything was created.
Node* createNode(Node& root, std::string_view path, bool* created);

// The parent of `path` and the folded name of its last level.
std::pair<std::string, std::string> splitLast(const std::string& path);

}  // namespace pressmark::platform::reg
