#pragma once
// The registry file as a store: each call is one transaction that locks the
// file (flock on "<file>.lock", shared for reads), loads it afresh, lets the
// call read or change the tree, and writes it back beside the old file and
// renames it over (base/file_writes.h) when changed. The tree lives only for
// the transaction, so what another process wrote a moment ago is never
// overwritten with a stale copy.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pressmark/base/unique_fd.h"
#include "pressmark/platform/types.h"
#include "registry_tree.h"

namespace pressmark::platform::reg {

class Transaction {
public:
    enum class Mode { Read, Write };

    Transaction(const std::filesystem::path& file, Mode mode) : file_(file), mode_(mode) {
        status_ = lock();
        if (status_ == ERROR_SUCCESS) status_ = load();
    }

    LSTATUS status() const { return status_; }
    Node& root() { return root_; }

    // Writes the tree: a temporary file beside the registry, flushed, then
    // renamed over it. On failure the old file stays as it was.
    LSTATUS commit();

private:
    LSTATUS lock();
    LSTATUS load();

    std::filesystem::path file_;
    Mode mode_;
    UniqueFd lock_;
    Node root_;
    LSTATUS status_ = ERROR_SUCCESS;
};

// Both trees of one call: the user's (the one written) and the machine's
// beneath it, read-only, or none.
struct Layers {
    Node& user;
    const Node* machine;

    bool has(std::string_view path) const {
        return findNode(user, path) != nullptr || (machine && findNode(*machine, path) != nullptr);
    }
    const Node* machineNode(std::string_view path) const { return machine ? findNode(*machine, path) : nullptr; }

    // The value `name` of the key at `path`: the user's if set there, else the machine's.
    const std::string* findValue(std::string_view path, std::string_view name) const {
        for (const Node* node : {static_cast<const Node*>(findNode(user, path)), machineNode(path)}) {
            if (!node) continue;
            auto it = node->values.find(folded(name));
            if (it != node->values.end()) return &it->second.second;
        }
        return nullptr;
    }

    // The subkey names (or value names) of the key at `path` in either tree,
    // in case-insensitive order, spelled as the user's tree spells them.
    std::vector<std::string> subKeyNames(std::string_view path) const {
        return namesIn(path, &Node::children, [](const Node& child) -> const std::string& { return child.name; });
    }
    std::vector<std::string> valueNames(std::string_view path) const {
        return namesIn(path, &Node::values, [](const auto& value) -> const std::string& { return value.first; });
    }

private:
    template <class Map, class Spelling>
    std::vector<std::string> namesIn(std::string_view path, Map Node::*member, Spelling spelling) const {
        std::map<std::string, std::string> names;
        for (const Node* node : {static_cast<const Node*>(findNode(user, path)), machineNode(path)})
            if (node)
                for (const auto& [key, entry] : node->*member) names.try_emplace(key, spelling(entry));
        std::vector<std::string> out;
        out.reserve(names.size());
        for (const auto& [key, name] : names) out.push_back(name);
        return out;
    }
};

// Two names for one registry file would mean locking it twice in one call,
// which flock() answers with a deadlock: such a pair is one file, unmerged.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Runs `body(layers, &changed)` inside one transaction on `file`, with the
// machine's file (if any) read under its shared lock for the same span;
// writes `file` when changed. Locks are taken user first, machine second,
// and a machine-scope writer holds only the machine's, so no cycle forms.
template <class Body>
LSTATUS transact(const std::filesystem::path& file, const std::filesystem::path& machineFile, Transaction::Mode mode,
                 Body&& body) {
    if (file.empty()) return ERROR_INVALID_HANDLE;
    Transaction t(file, mode);
    if (t.status() != ERROR_SUCCESS) return t.status();
    std::optional<Transaction> machine;
    if (!machineFile.empty() && !sameFile(file, machineFile)) {
        machine.emplace(machineFile, Transaction::Mode::Read);
        if (machine->status() != ERROR_SUCCESS) return machine->status();
    }
    const Layers layers{t.root(), machine ? &machine->root() : nullptr};
    bool changed = false;
    const LSTATUS result = body(layers, &changed);
    if (result == ERROR_SUCCESS && changed) return t.commit();
    return result;
}

inline constexpr auto kRead = Transaction::Mode::Read;
inline constexpr auto kWrite = Transaction::Mode::Write;

}  // namespace pressmark::platform::reg
