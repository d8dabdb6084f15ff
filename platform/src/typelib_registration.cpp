// Type-library registration in the class registry, and loading a library
// from a module or by its registered LIBID.
#include <cstdio>
#include <filesystem>

#include "pressmark/base/ascii.h"
#include "pressmark/platform/creation.h"
#include "pressmark/platform/registry.h"
#include "pressmark/platform/typeinfo.h"

namespace pressmark::platform {

namespace {

// Writes and removes the class-registry entries that describe a type library, and loads libraries
// from modules or from those entries. RegisterTypeLib stores the module path under
// TypeLib\{libid}\major.minor\lcid\<platform key>, next to the version's description, FLAGS and
// HELPDIR, and points each dispinterface's Interface\{iid} key back at the library.
// UnRegisterTypeLib loads the library through LoadRegTypeLib before deleting anything, because
// that lookup reads the very keys it then removes. LoadRegTypeLib resolves the module path from
// those keys and passes it to LoadTypeLib, which asks the module's DllGetTypeLib export for the
// library.
std::string versionText(WORD major, WORD minor) { return std::to_string(major) + "." + std::to_string(minor); }

// Lowercase hex with no prefix, as the locale subkeys are named, whereas versions are decimal:
// lcid 0x409 gives "409" and the neutral locale 0 gives "0".
std::string lcidText(LCID lcid) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(lcid));
    return text;
}

std::string typeLibKey(REFGUID libid) { return "TypeLib\\" + formatGuid(libid); }

// Owns a TLIBATTR from ITypeLib::GetLibAttr.
class LibAttr {
public:
    // The attributes are fetched at once; on failure attr_ stays null and status() holds the
    // error, so callers must check status() before using operator->, which would then return null.
    // lib_ is not owned and must outlive this object, since the destructor hands the block back to
    // it.
    explicit LibAttr(ITypeLib* lib) : lib_(lib) { hr_ = lib->GetLibAttr(&attr_); }
    // Copying is deleted so the block is handed back only once.
    LibAttr(const LibAttr&) = delete;
    LibAttr& operator=(const LibAttr&) = delete;
    ~LibAttr() {
        if (attr_) lib_->ReleaseTLibAttr(attr_);
    }
    HRESULT status() const { return hr_; }
    const TLIBATTR* operator->() const { return attr_; }

private:
    ITypeLib* lib_;
    TLIBATTR* attr_ = nullptr;
    HRESULT hr_;
};

struct InterfaceEntry {
    IID iid;
    std::string name;
};

// The dispinterfaces a library describes.
std::vector<InterfaceEntry> dispinterfacesOf(ITypeLib* lib) {
    // An entry whose kind, type info or attributes cannot be read is skipped rather than failing
    // the whole walk, so the result can be shorter than the library's dispinterface count.
    std::vector<InterfaceEntry> result;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_DISPATCH) continue;
        ComPtr<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfo(i, info.put()))) continue;
        TYPEATTR* attr = nullptr;
        if (FAILED(info->GetTypeAttr(&attr))) continue;
        // The GUID is copied out before ReleaseTypeAttr, after which attr must not be read.
        const IID iid = attr->guid;
        info->ReleaseTypeAttr(attr);
        BStr name;
        // The result is not checked, so a failed name lookup does not drop the entry.
        info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr);
        result.push_back({iid, name.utf8()});
    }
    return result;
}

}  // namespace

HRESULT RegisterTypeLib(ITypeLib* lib, std::string_view fullPath, std::string_view helpDir) {
    // A null library or an empty path fails before anything is read or written.
    if (!lib || fullPath.empty()) return E_INVALIDARG;
    const LibAttr attr(lib);
    if (FAILED(attr.status())) return attr.status();
    BStr name, doc;
    // Index -1 asks for the library's own name and doc string rather than those of one of its
    // types.
    if (const HRESULT hr = lib->GetDocumentation(-1, name.out(), doc.out(), nullptr, nullptr); FAILED(hr)) return hr;

    const RegKey root = RegKey::classesRoot();
    const std::string libid = formatGuid(attr->guid);
    const std::string version = typeLibKey(attr->guid) + "\\" + versionText(attr->wMajorVerNum, attr->wMinorVerNum);
    // HELPDIR falls back to the module's folder: a fullPath of "/opt/pm/lib.so" gives "/opt/pm".
    const std::string folder = std::filesystem::path(std::string(fullPath)).parent_path().string();
    const std::string helpFolder = helpDir.empty() ? folder : std::string(helpDir);
    // The version key's default value is the doc string, or the library name when the doc string
    // is empty; FLAGS holds the flag word in decimal.
    const std::pair<std::string, std::string> entries[] = {
        {version, doc.empty() ? name.utf8() : doc.utf8()},
        {version + "\\FLAGS", std::to_string(attr->wLibFlags)},
        {version + "\\HELPDIR", helpFolder},
        {version + "\\" + lcidText(attr->lcid) + "\\" + std::string(kTypeLibPlatformKey), std::string(fullPath)},
    };
    // Writing stops at the first failure, and the entries already written stay in the registry.
    for (const auto& [key, value] : entries)
        if (root.setSubKeyValue(key, value) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;

    // Every dispinterface gets the same proxy/stub CLSID under both value names.
    const std::string proxy = formatGuid(CLSID_PSDispatch);
    for (const InterfaceEntry& entry : dispinterfacesOf(lib)) {
        const std::string key = "Interface\\" + formatGuid(entry.iid);
        RegKey typeLib;
        if (root.setSubKeyValue(key, entry.name) != ERROR_SUCCESS ||
            root.setSubKeyValue(key + "\\ProxyStubClsid", proxy) != ERROR_SUCCESS ||
            root.setSubKeyValue(key + "\\ProxyStubClsid32", proxy) != ERROR_SUCCESS ||
            root.setSubKeyValue(key + "\\TypeLib", libid) != ERROR_SUCCESS ||
            root.openSubKey(key + "\\TypeLib", &typeLib) != ERROR_SUCCESS ||
            typeLib.setValue("Version", versionText(attr->wMajorVerNum, attr->wMinorVerNum)) != ERROR_SUCCESS)
            return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
}

// The SYSKIND argument is ignored. If the library no longer loads, lib stays null and the
// Interface keys are left alone.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND) {
    ComPtr<ITypeLib> lib;
    LoadRegTypeLib(libid, major, minor, lcid, lib.put());  // for its interfaces, if it still loads

    const RegKey root = RegKey::classesRoot();
    const std::string libKey = typeLibKey(libid);
    const std::string version = libKey + "\\" + versionText(major, minor);
    const std::string locale = version + "\\" + lcidText(lcid);
    // A key that is already gone counts as removed, so unregistering the same library twice still
    // returns S_OK.
    const auto okOrMissing = [](LSTATUS s) { return s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND; };

    if (!okOrMissing(root.deleteSubKeyTree(locale + "\\" + std::string(kTypeLibPlatformKey))))
        return TYPE_E_REGISTRYACCESS;
    // Remove what is left empty: the locale, then the version (FLAGS and
    // HELPDIR do not count), then the library key.
    std::vector<std::string> names;
    RegKey key;
    if (root.openSubKey(locale, &key) == ERROR_SUCCESS && key.enumSubKeys(&names) == ERROR_SUCCESS && names.empty())
        root.deleteSubKeyTree(locale);
    // A version whose remaining subkeys are only FLAGS and HELPDIR, in any letter case, has no
    // locale left and is removed; one with no subkeys at all is removed too. The results of these
    // cleanup deletions are not checked.
    if (root.openSubKey(version, &key) == ERROR_SUCCESS && key.enumSubKeys(&names) == ERROR_SUCCESS) {
        bool onlyBookkeeping = true;
        for (const std::string& n : names) {
            onlyBookkeeping = onlyBookkeeping &&
                              (ascii::equalsIgnoringCase(n, "FLAGS") || ascii::equalsIgnoringCase(n, "HELPDIR"));
        }
        if (onlyBookkeeping) root.deleteSubKeyTree(version);
    }
    if (root.openSubKey(libKey, &key) == ERROR_SUCCESS && key.enumSubKeys(&names) == ERROR_SUCCESS && names.empty())
        root.deleteSubKeyTree(libKey);

    if (lib) {
        const std::string libidText = formatGuid(libid);
        for (const InterfaceEntry& entry : dispinterfacesOf(lib.get())) {
            const std::string key = "Interface\\" + formatGuid(entry.iid);
            std::string owner;
            // Only interfaces whose TypeLib default still names this LIBID are removed, so an
            // interface since registered by another library keeps its key.
            if (root.querySubKeyValue(key + "\\TypeLib", &owner) == ERROR_SUCCESS && owner == libidText)
                root.deleteSubKeyTree(key);
        }
    }
    return S_OK;
}

HRESULT LoadTypeLib(std::string_view modulePath, ITypeLib** out) {
    // *out is nulled first so every failure leaves it null.
    if (!out) return E_POINTER;
    *out = nullptr;
    std::string error;
    auto entry = reinterpret_cast<DllGetTypeLibFunction>(findModuleSymbol(modulePath, "DllGetTypeLib", &error));
    // The loader's error text is discarded; a missing module or symbol and a failing entry point
    // all become TYPE_E_CANTLOADLIBRARY.
    if (!entry) return TYPE_E_CANTLOADLIBRARY;
    const HRESULT hr = entry(out);
    // Any success code from the module, S_FALSE included, is reported as S_OK.
    return FAILED(hr) ? TYPE_E_CANTLOADLIBRARY : S_OK;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const RegKey root = RegKey::classesRoot();
    const std::string version = typeLibKey(libid) + "\\" + versionText(major, minor);
    std::string path;
    bool found = false;
    // The requested locale is tried first, then the neutral 0: for lcid 0x409 the keys ...\409\...
    // and then ...\0\... are read, while lcid 0 reads the same key twice. An empty path counts as
    // not registered.
    for (LCID candidate : {lcid, LCID{0}}) {
        const std::string key = version + "\\" + lcidText(candidate) + "\\" + std::string(kTypeLibPlatformKey);
        if (root.querySubKeyValue(key, &path) == ERROR_SUCCESS && !path.empty()) {
            found = true;
            break;
        }
    }
    if (!found) return TYPE_E_LIBNOTREGISTERED;
    ComPtr<ITypeLib> lib;
    if (FAILED(LoadTypeLib(path, lib.put()))) return TYPE_E_CANTLOADLIBRARY;
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr))) return TYPE_E_CANTLOADLIBRARY;
    // A module that now yields a different library is treated as unregistered; versions are not
    // compared. On this and the earlier failures lib releases its reference, and detach below
    // hands that reference to the caller.
    const bool same = attr->guid == libid;
    lib->ReleaseTLibAttr(attr);
    if (!same) return TYPE_E_LIBNOTREGISTERED;
    *out = lib.detach();
    return S_OK;
}

}  // namespace pressmark::platform
