// The in-process server: the module's class objects, its four entry points (plus
// DllGetTypeLib, through which the platform loads a module's type library) and the
// registration of the type library and of the two classes in the class registry.
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "pressmark/control/slideport_ids.h"
#include "pressmark/platform/errors.h"
#include "pressmark/platform/object.h"
#include "pressmark/platform/registry.h"
#include "pressmark/platform/typeinfo.h"
#include "slideport_ctrl.h"
#include "slideport_typelib.h"

using namespace pressmark::platform;
using pressmark::control::CLSID_Slideport;
using pressmark::control::CLSID_SlideportPropPage;
using pressmark::control::LIBID_SLIDEPORTLib;

// Declared before its definition so that modulePath can take its address and use it to find the
// file this module was loaded from.
PRESSMARK_EXPORT HRESULT DllRegisterServer();

namespace {

// The module's class objects, made when the module is loaded, and the module-wide lock the
// entry points take while they walk them.
ClassFactory g_controlFactory(CLSID_Slideport, &createObjectOf<pressmark::control::CSlideportCtrl>);
ClassFactory g_propPageFactory(CLSID_SlideportPropPage, &createObjectOf<pressmark::control::CSlideportPropPage>);
// DllGetClassObject walks this array in order and matches on CLSID. The two class IDs differ, so
// at most one factory can answer.
const std::array<ClassFactory*, 2> g_classObjects{&g_controlFactory, &g_propPageFactory};
std::mutex g_classObjectsLock;

constexpr const char* kControlTypeName = "Slideport ActiveX Control";  // string resource 1
constexpr const char* kPropPageTypeName = "Slideport Property Page";   // string resource 2
constexpr int kToolboxBitmap = 1;
// Written as decimal text as the default value of the control's MiscStatus\1 key.
constexpr long kControlMiscStatus = 131473;
// These must equal the version in slideportTypeLibDesc. They are written as the control's Version
// value, and unregisterTypeLib uses them to load the registered library.
constexpr WORD kLibMajor = 1;
constexpr WORD kLibMinor = 0;

// This is the path written under InprocServer32 and ToolboxBitmap32, and the file from which the
// type library is loaded and registered.
std::string modulePath() { return moduleFileName(reinterpret_cast<const void*>(&DllRegisterServer)); }

bool succeededOrMissing(LSTATUS status) {
    // A key that is already gone counts as removed, so unregistering twice, or after a partial
    // registration, still succeeds.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_BADKEY;
}

// ---- registration ---------------------------------------------------------------------------

bool registerTypeLib(const std::string& path) {
    ComPtr<ITypeLib> lib;
    // Loads the library from the module file itself, so what gets registered is the library that
    // DllGetTypeLib also serves.
    if (FAILED(LoadTypeLib(path, lib.put())) || !lib) return false;
    TLIBATTR* attributes = nullptr;
    if (FAILED(lib->GetLibAttr(&attributes)) || attributes == nullptr) return false;
    // The GUID is copied into a bool before the attributes are released. Registration is refused
    // when the file carries a library other than SLIDEPORTLib.
    const bool ours = attributes->guid == LIBID_SLIDEPORTLib;
    lib->ReleaseTLibAttr(attributes);
    // Only an exact S_OK counts, so any other success code is reported as a failure.
    return ours && RegisterTypeLib(lib.get(), path, "") == S_OK;
}

struct RegistryEntry {
    std::string key;   // below HKEY_CLASSES_ROOT
    // An empty name sets the key's default value, and the default-value entries below use that.
    std::string name;  // "" = the key's default value
    std::string data;
};

// Writes the entries in order and stops at the first write that fails.
bool writeEntries(const std::vector<RegistryEntry>& entries) {
    const RegKey root = RegKey::classesRoot();
    for (const RegistryEntry& entry : entries) {
        RegKey key;
        // Earlier entries stay written when a later one fails, and the caller only sees false.
        if (root.createSubKey(entry.key, &key) != ERROR_SUCCESS) return false;
        if (key.setValue(entry.name, entry.data) != ERROR_SUCCESS) return false;
    }
    return true;
}

bool registerControlClass(const std::string& path) {
    const std::string clsid = formatGuid(CLSID_Slideport);
    const std::string libid = formatGuid(LIBID_SLIDEPORTLib);
    // A GUID text of an unexpected length writes nothing, and DllRegisterServer then answers
    // SELFREG_E_CLASS.
    if (clsid.size() != kGuidTextLength || libid.size() != kGuidTextLength) return false;
    const std::string progId = pressmark::control::kSlideportProgId;
    const std::string classKey = "CLSID\\" + clsid;
    // InprocServer32 appears twice. The second entry reopens the key to add a ThreadingModel value
    // beside the path in its default value. For example, ToolboxBitmap32 gets "<path>, 1".
    return writeEntries({
        {progId, "", kControlTypeName},
        {progId + "\\CLSID", "", clsid},
        {classKey, "", kControlTypeName},
        {classKey + "\\ProgID", "", progId},
        {classKey + "\\InprocServer32", "", path},
        {classKey + "\\ToolboxBitmap32", "", path + ", " + std::to_string(kToolboxBitmap)},
        {classKey + "\\MiscStatus", "", "0"},
        {classKey + "\\MiscStatus\\1", "", std::to_string(kControlMiscStatus)},
        {classKey + "\\Control", "", ""},
        {classKey + "\\TypeLib", "", libid},
        {classKey + "\\Version", "", std::to_string(kLibMajor) + "." + std::to_string(kLibMinor)},
        {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
    });
}

bool registerPropPageClass(const std::string& path) {
    // The property page gets only a class key and a server path: no ProgID, TypeLib or Control
    // key.
    const std::string clsid = formatGuid(CLSID_SlideportPropPage);
    if (clsid.size() != kGuidTextLength) return false;
    const std::string classKey = "CLSID\\" + clsid;
    return writeEntries({
        {classKey, "", kPropPageTypeName},
        {classKey + "\\InprocServer32", "", path},
    });
}

// ---- unregistration -------------------------------------------------------------------------

// Removes the locale keys of every version of the library, keeping those that also describe a
// 16-bit library; answers false when something was kept.
LSTATUS removeTypeLibVersions(const RegKey& libKey, bool* keptAny) {
    std::vector<std::string> versions;
    if (const LSTATUS status = libKey.enumSubKeys(&versions); status != ERROR_SUCCESS) return status;
    for (const std::string& version : versions) {
        RegKey versionKey;
        if (const LSTATUS status = libKey.openSubKey(version, &versionKey); status != ERROR_SUCCESS) {
            return status;
        }
        std::vector<std::string> locales;
        if (const LSTATUS status = versionKey.enumSubKeys(&locales); status != ERROR_SUCCESS) {
            return status;
        }
        bool keptVersion = false;
        for (const std::string& locale : locales) {
            // These are library-wide subkeys, not locales, so they stay.
            if (locale == "HELPDIR" || locale == "FLAGS") continue;
            RegKey localeKey;
            if (const LSTATUS status = versionKey.openSubKey(locale, &localeKey); status != ERROR_SUCCESS) {
                return status;
            }
            RegKey win16;
            LSTATUS status = ERROR_SUCCESS;
            // A locale that also has a win16 key loses only its win32 key. For example, version
            // 1.0 with locale 0 (win32 only) and locale 9 (win16 and win32) loses 0 and 9\win32,
            // keeps 1.0, and sets keptAny.
            if (localeKey.openSubKey("win16", &win16) == ERROR_SUCCESS) {
                status = localeKey.deleteSubKeyTree("win32");
                keptVersion = true;
            } else {
                status = versionKey.deleteSubKeyTree(locale);
            }
            if (!succeededOrMissing(status)) return status;
        }
        if (keptVersion) {
            *keptAny = true;
        } else if (const LSTATUS status = libKey.deleteSubKeyTree(version); !succeededOrMissing(status)) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

bool unregisterTypeLib() {
    ComPtr<ITypeLib> held;
    // The library is loaded before its keys are deleted, so its interface GUIDs can still be read
    // afterwards. If loading fails, the interface keys stay.
    if (FAILED(LoadRegTypeLib(LIBID_SLIDEPORTLib, kLibMajor, kLibMinor, LOCALE_NEUTRAL, held.put()))) {
        held.reset();
    }
    const RegKey root = RegKey::classesRoot();
    const std::string libKeyName = "TypeLib\\" + formatGuid(LIBID_SLIDEPORTLib);
    RegKey libKey;
    LSTATUS status = root.openSubKey(libKeyName, &libKey);
    if (status != ERROR_SUCCESS) {
        // When the library key cannot be opened, this delete normally finds nothing, which counts
        // as success.
        status = root.deleteSubKeyTree(libKeyName);
    } else {
        bool keptAny = false;
        status = removeTypeLibVersions(libKey, &keptAny);
        // The library key goes only if every version went.
        if (succeededOrMissing(status) && !keptAny) status = root.deleteSubKeyTree(libKeyName);
    }
    if (!succeededOrMissing(status)) return false;

    // The interface keys go only once no registered library describes them any more.
    ComPtr<ITypeLib> stillThere;
    // Interface keys go only when the library no longer loads from the registry, for example when
    // no kept 16-bit entry still resolves to it.
    if (held && FAILED(LoadRegTypeLib(LIBID_SLIDEPORTLib, kLibMajor, kLibMinor, LOCALE_NEUTRAL, stillThere.put()))) {
        for (UINT i = 0; i < held->GetTypeInfoCount(); ++i) {
            TYPEKIND kind{};
            if (FAILED(held->GetTypeInfoType(i, &kind))) continue;
            // Only dispatch and plain interfaces have Interface keys, so the coclass is skipped.
            if (kind != TKIND_DISPATCH && kind != TKIND_INTERFACE) continue;
            ComPtr<ITypeInfo> info;
            if (FAILED(held->GetTypeInfo(i, info.put()))) continue;
            TYPEATTR* attributes = nullptr;
            if (FAILED(info->GetTypeAttr(&attributes)) || attributes == nullptr) continue;
            // The GUID text is built before ReleaseTypeAttr, because the attributes are not valid
            // after that call.
            const std::string interfaceKey = "Interface\\" + formatGuid(attributes->guid);
            info->ReleaseTypeAttr(attributes);
            if (!succeededOrMissing(root.deleteSubKeyTree(interfaceKey))) return false;
        }
    }
    return true;
}

// A class registered by a 16-bit server as well keeps its class key and ProgID; only our
// 32-bit entries go.
bool unregisterClass(const CLSID& clsid, const char* progId) {
    const RegKey root = RegKey::classesRoot();
    const std::string classKey = "CLSID\\" + formatGuid(clsid);
    RegKey sixteenBit;
    // An InprocServer key marks a 16-bit registration.
    if (root.openSubKey(classKey + "\\InprocServer", &sixteenBit) != ERROR_SUCCESS) {
        if (!succeededOrMissing(root.deleteSubKeyTree(classKey))) return false;
        // The property page passes a null ProgID, so only its class key is removed.
        return progId == nullptr || succeededOrMissing(root.deleteSubKeyTree(progId));
    }
    return succeededOrMissing(root.deleteSubKeyTree(classKey + "\\InprocServer32")) &&
           succeededOrMissing(root.deleteSubKeyTree(classKey + "\\ToolboxBitmap32"));
}

}  // namespace

PRESSMARK_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    const std::lock_guard lock(g_classObjectsLock);
    for (ClassFactory* factory : g_classObjects) {
        if (factory->clsid() == rclsid) return factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

PRESSMARK_EXPORT HRESULT DllCanUnloadNow() {
    // Takes the same lock as DllGetClassObject, so the unload answer is never computed while a
    // factory is being handed out.
    const std::lock_guard lock(g_classObjectsLock);
    return ModuleCanUnloadNow();
}

PRESSMARK_EXPORT HRESULT DllRegisterServer() {
    try {
        const std::string path = modulePath();
        // The type library goes first. If it fails, no class keys are written. A later class
        // failure leaves the library registered.
        if (!registerTypeLib(path)) return SELFREG_E_TYPELIB;
        if (!registerControlClass(path) || !registerPropPageClass(path)) return SELFREG_E_CLASS;
        return S_OK;
    } catch (const std::exception&) {
        // Only the module path lookup throws: without it there is no library to register.
        return SELFREG_E_TYPELIB;
    }
}

PRESSMARK_EXPORT HRESULT DllUnregisterServer() {
    try {
        if (!unregisterTypeLib()) return SELFREG_E_TYPELIB;
        // Short-circuits, so when the control's class fails, the property page is left registered.
        if (!unregisterClass(CLSID_Slideport, pressmark::control::kSlideportProgId) ||
            !unregisterClass(CLSID_SlideportPropPage, nullptr)) {
            return SELFREG_E_CLASS;
        }
        return S_OK;
    } catch (const std::exception&) {
        return SELFREG_E_CLASS;
    }
}

PRESSMARK_EXPORT HRESULT DllGetTypeLib(ITypeLib** pptlib) {
    if (pptlib == nullptr) return E_POINTER;
    *pptlib = nullptr;
    try {
        // Builds a fresh library from the static description, and copyTo gives the caller its own
        // reference.
        return pressmark::control::slideportTypeLib().copyTo(pptlib);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}
