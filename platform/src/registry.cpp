// RegKey: the registry's calls, each one transaction on the user's file
// with the machine's read beneath it (registry_store.h).
#include "pressmark/platform/registry.h"

#include <utility>

#include "registry_store.h"

namespace pressmark::platform {

using reg::createNode;
using reg::findNode;
using reg::folded;
using reg::kRead;
using reg::kWrite;
using reg::Layers;
using reg::Node;
using reg::sameFile;
using reg::splitLast;
using reg::splitPath;
using reg::storable;
using reg::transact;

// Text for a Win32 status, by way of its HRESULT form.
std::string win32Message(LSTATUS code) { return hresultMessage(HRESULT_FROM_WIN32(code)); }

// ---- RegKey ------------------------------------------------------------------------------------
// Every call checks first that the handle's own key still exists in either
// tree (ERROR_KEY_DELETED otherwise), then looks in both and changes only
// the user's tree.
RegKey RegKey::classesRoot() { return classesRoot(classesRegistryPath(), mergedMachineRegistryPath()); }
// A root with only the user's file and no machine layer.
RegKey RegKey::classesRoot(std::filesystem::path file) { return RegKey(std::move(file), {}, ""); }
RegKey RegKey::classesRoot(std::filesystem::path userFile, std::filesystem::path machineFile) {
    // When both paths name the same file the machine layer is dropped, so the file is not read as
    // two layers.
    if (!machineFile.empty() && sameFile(userFile, machineFile)) machineFile.clear();
    return RegKey(std::move(userFile), std::move(machineFile), "");
}

// Joins with a backslash: "CLSID" and "X" give "CLSID\X". An empty subKey names this key itself,
// and at the root (empty path_) subKey stands alone.
std::string RegKey::childPath(std::string_view subKey) const {
    if (subKey.empty()) return path_;
    if (path_.empty()) return std::string(subKey);
    return path_ + "\\" + std::string(subKey);
}

// If the transaction fails, found stays false, so a read error looks like a missing key.
bool RegKey::exists() const {
    bool found = false;
    transact(file_, machineFile_, kRead, [&](const Layers& layers, bool*) {
        found = layers.has(path_);
        return ERROR_SUCCESS;
    });
    return found;
}

// splitPath only validates here and its parts go unused; createNode gets changed so that adding
// nodes marks the file for write-back.
LSTATUS RegKey::createSubKey(std::string_view subKey, RegKey* out) const {
    std::vector<std::string_view> parts;
    if (!splitPath(subKey, &parts)) return ERROR_BADKEY;
    const std::string path = childPath(subKey);
    const LSTATUS result = transact(file_, machineFile_, kWrite, [&](const Layers& layers, bool* changed) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        return createNode(layers.user, path, changed) ? ERROR_SUCCESS : ERROR_BADKEY;
    });
    // out receives a handle only on success, and may be null to just create the key.
    if (result == ERROR_SUCCESS && out) *out = withPath(path);
    return result;
}

LSTATUS RegKey::openSubKey(std::string_view subKey, RegKey* out) const {
    std::vector<std::string_view> parts;
    if (!splitPath(subKey, &parts)) return ERROR_BADKEY;
    const std::string path = childPath(subKey);
    // The subkey may exist in either tree; opening it never copies it into the user's tree.
    const LSTATUS result = transact(file_, machineFile_, kRead, [&](const Layers& layers, bool*) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        return layers.has(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (result == ERROR_SUCCESS && out) *out = withPath(path);
    return result;
}

LSTATUS RegKey::setValue(std::string_view name, std::string_view data) const {
    // Name and data are checked before the transaction, so invalid input never opens the file.
    if (!storable(name) || name.size() > reg::kMaxValueNameLength || !storable(data)) return ERROR_INVALID_PARAMETER;
    return transact(file_, machineFile_, kWrite, [&](const Layers& layers, bool* changed) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        Node* node = createNode(layers.user, path_, changed);  // a key only the machine has gains a user copy
        if (!node) return ERROR_BADKEY;
        // Values are keyed by the folded name, so an existing entry keeps its stored spelling and
        // only its data changes: setting "Foo" after "FOO" leaves the name "FOO".
        auto [it, inserted] = node->values.try_emplace(folded(name), std::string(name), std::string(data));
        if (!inserted) it->second.second = std::string(data);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::queryValue(std::string_view name, std::string* data) const {
    return transact(file_, machineFile_, kRead, [&](const Layers& layers, bool*) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        // data may be null, so the call only tests whether the value exists.
        const std::string* value = layers.findValue(path_, name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        if (data) *data = *value;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::deleteValue(std::string_view name) const {
    return transact(file_, machineFile_, kWrite, [&](const Layers& layers, bool* changed) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        // Only the user's tree is edited; a value that only the machine's tree holds gives
        // ERROR_FILE_NOT_FOUND.
        Node* node = findNode(layers.user, path_);
        if (!node || node->values.erase(folded(name)) == 0) return ERROR_FILE_NOT_FOUND;
        *changed = true;
        return ERROR_SUCCESS;
    });
}

// Sets the unnamed value of subKey, creating subKey in the user tree if needed; an empty subKey
// sets this key's own unnamed value.
LSTATUS RegKey::setSubKeyValue(std::string_view subKey, std::string_view data) const {
    std::vector<std::string_view> parts;
    if (!splitPath(subKey, &parts)) return ERROR_BADKEY;
    if (!storable(data)) return ERROR_INVALID_PARAMETER;
    const std::string path = childPath(subKey);
    return transact(file_, machineFile_, kWrite, [&](const Layers& layers, bool* changed) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        Node* node = createNode(layers.user, path, changed);
        if (!node) return ERROR_BADKEY;
        node->values[""] = {"", std::string(data)};
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::querySubKeyValue(std::string_view subKey, std::string* data) const {
    std::vector<std::string_view> parts;
    if (!splitPath(subKey, &parts)) return ERROR_BADKEY;
    const std::string path = childPath(subKey);
    return transact(file_, machineFile_, kRead, [&](const Layers& layers, bool*) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        if (!layers.has(path)) return ERROR_FILE_NOT_FOUND;
        const std::string* value = layers.findValue(path, "");
        // A subkey that exists but has no unnamed value succeeds with an empty string.
        if (data) *data = value ? *value : std::string();
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::deleteSubKey(std::string_view subKey) const {
    std::vector<std::string_view> parts;
    if (!splitPath(subKey, &parts)) return ERROR_BADKEY;
    const std::string path = childPath(subKey);
    // Happens only when this key is the root and subKey is empty.
    if (path.empty()) return ERROR_ACCESS_DENIED;  // the root itself
    return transact(file_, machineFile_, kWrite, [&](const Layers& layers, bool* changed) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        // Only the user's copy can be removed: a key that only the machine tree holds gives
        // ERROR_FILE_NOT_FOUND, and a key with children is refused.
        const Node* node = findNode(layers.user, path);
        if (!node) return ERROR_FILE_NOT_FOUND;
        if (!node->children.empty()) return ERROR_ACCESS_DENIED;
        const auto [parentPath, name] = splitLast(path);
        // The parent exists, because the node was just found beneath it.
        findNode(layers.user, parentPath)->children.erase(name);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::deleteSubKeyTree(std::string_view subKey) const {
    std::vector<std::string_view> parts;
    if (!splitPath(subKey, &parts)) return ERROR_BADKEY;
    const std::string path = childPath(subKey);
    return transact(file_, machineFile_, kWrite, [&](const Layers& layers, bool* changed) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        // An empty subKey empties this key's user copy but keeps the key, and succeeds even when
        // only the machine tree has the key.
        if (subKey.empty()) {
            if (Node* self = findNode(layers.user, path_)) {
                self->values.clear();
                self->children.clear();
                *changed = true;
            }
            return ERROR_SUCCESS;
        }
        if (!findNode(layers.user, path)) return ERROR_FILE_NOT_FOUND;
        const auto [parentPath, name] = splitLast(path);
        // One erase drops the whole subtree.
        findNode(layers.user, parentPath)->children.erase(name);
        *changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::enumSubKeys(std::vector<std::string>* names) const {
    return transact(file_, machineFile_, kRead, [&](const Layers& layers, bool*) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        *names = layers.subKeyNames(path_);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::enumSubKey(DWORD index, std::string* name) const {
    std::vector<std::string> names;
    // The name list is read again on every call, so indices stay stable only while no key is added
    // or removed between calls.
    if (const LSTATUS result = enumSubKeys(&names); result != ERROR_SUCCESS) return result;
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    *name = names[index];
    return ERROR_SUCCESS;
}

LSTATUS RegKey::enumValues(std::vector<std::string>* names) const {
    return transact(file_, machineFile_, kRead, [&](const Layers& layers, bool*) {
        if (!layers.has(path_)) return ERROR_KEY_DELETED;
        *names = layers.valueNames(path_);
        return ERROR_SUCCESS;
    });
}

}  // namespace pressmark::platform
