// A tiny in-process automation server for the platform tests: one creatable
// class (PressmarkTest.Calculator.1) with a dispinterface served from a
// DispatchTable, its type library, and the four server entry points plus
// DllGetTypeLib. It registers itself the way the project's modules do.
#include <mutex>

#include "pressmark/platform/com.h"
#include "test_server.h"

using namespace pressmark::platform;
using namespace pmtest;

namespace {

// The function-local static builds the description once, on the first call; the type info, the
// class info, DllGetTypeLib and registration all make their libraries from this one description.
const TypeLibDesc& calculatorLib() {
    static const TypeLibDesc lib = [] {
        TypeLibDesc d;
        d.name = "CalculatorLib";
        d.libid = LIBID_CalculatorLib;
        d.helpString = "Pressmark test calculator";
        // Name is declared twice on DISPID_Name, as a get and a put, the pairing makeTypeLib
        // accepts; Scale's factor is the only optional parameter and comes last.
        d.types = {dispinterface("ICalculator", DIID_ICalculator,
                                 {method(DISPID_Add, "Add", {{"a", VT_I4}, {"b", VT_I4}}, VT_I4),
                                  method(DISPID_Scale, "Scale", {{"value", VT_I2}, {"factor", VT_I2, true}}, VT_I2),
                                  propertyGet(DISPID_Name, "Name", VT_BSTR), propertyPut(DISPID_Name, "Name", VT_BSTR),
                                  method(DISPID_Fail, "Fail", {{"why", VT_BSTR}}),
                                  method(DISPID_Echo, "Echo", {{"v", VT_VARIANT}}, VT_VARIANT)}),
                   coclass("Calculator", CLSID_Calculator, {{DIID_ICalculator, IMPLTYPEFLAG_FDEFAULT}})};
        return d;
    }();
    return lib;
}

// One Calculator object per creation; its state is the Name property.
class Calculator final : public DispatchObject<IDispatch, IProvideClassInfo> {
public:
    // The table is built from ICalculator's type info, so arguments arrive already checked and
    // converted to the declared parameter types.
    Calculator()
        : DispatchObject(
              DispatchTable(typeInfoOf(makeTypeLib(calculatorLib()).get(), DIID_ICalculator), "Calculator")) {
        // on() returns the table, so the handlers chain; DISPID_Name takes an invoke kind to tell
        // its get from its put.
        dispatchTable()
            .on(DISPID_Add,
                [](const DispArgs& a, Variant& r) {
                    // For example, Add(2, 3) returns 5.
                    r = Variant(static_cast<LONG>(a.i4(0) + a.i4(1)));
                    return S_OK;
                })
            .on(DISPID_Scale,
                [](const DispArgs& a, Variant& r) {
                    // A missing factor defaults to 2: Scale(7) gives 14, while Scale(7, 3) gives
                    // 21.
                    const SHORT factor = a.isMissing(1) ? SHORT{2} : a.i2(1);
                    r = Variant(static_cast<LONG>(a.i2(0) * factor));  // converted to the declared VT_I2
                    return S_OK;
                })
            .on(DISPID_Name, INVOKE_PROPERTYGET,
                [this](const DispArgs&, Variant& r) {
                    // This answers "calc" until a put changes it.
                    r = Variant(name_);
                    return S_OK;
                })
            .on(DISPID_Name, INVOKE_PROPERTYPUT,
                [this](const DispArgs& a, Variant&) {
                    // The put stores the first argument as UTF-8, replacing the previous name.
                    name_ = a.utf8(0);
                    return S_OK;
                })
            .on(DISPID_Fail,
                [](const DispArgs& a, Variant&) -> HRESULT {
                    // The AutomationError carries E_FAIL, a message built from the argument, and
                    // the source name.
                    throw AutomationError(E_FAIL, "Calculator failed: " + a.utf8(0), "PressmarkTest.Calculator");
                })
            .on(DISPID_Echo, [](const DispArgs& a, Variant& r) {
                // Whatever variant came in goes back unchanged.
                r = a[0];
                return S_OK;
            });
    }

    HRESULT GetClassInfo(ITypeInfo** ppTI) override {
        if (!ppTI) return E_POINTER;
        // The class info is the coclass entry of the library, looked up by CLSID_Calculator.
        return makeTypeLib(calculatorLib())->GetTypeInfoOfGuid(CLSID_Calculator, ppTI);
    }

private:
    std::string name_ = "calc";
};

// The single class object; creating through it constructs a Calculator.
ClassFactory calculatorFactory(CLSID_Calculator, &createObjectOf<Calculator>);
std::mutex factoriesLock;  // the module-wide lock around the class objects

// The address of calculatorLib lies inside this module, so the file name found is the server's
// own. It serves as the type library path and the InprocServer32 value.
std::string thisModule() { return moduleFileName(reinterpret_cast<const void*>(&calculatorLib)); }

}  // namespace

PRESSMARK_EXPORT HRESULT DllCanUnloadNow() {
    std::lock_guard lock(factoriesLock);
    return ModuleCanUnloadNow();
}

PRESSMARK_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    // *ppv is cleared before any check can fail, so callers never see a stale pointer.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    std::lock_guard lock(factoriesLock);
    // Only CLSID_Calculator is served; any other class gets CLASS_E_CLASSNOTAVAILABLE.
    if (rclsid != calculatorFactory.clsid()) return CLASS_E_CLASSNOTAVAILABLE;
    return calculatorFactory.QueryInterface(riid, ppv);
}

PRESSMARK_EXPORT HRESULT DllGetTypeLib(ITypeLib** out) {
    if (!out) return E_POINTER;
    try {
        *out = makeTypeLib(calculatorLib()).detach();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

PRESSMARK_EXPORT HRESULT DllRegisterServer() {
    try {
        const std::string path = thisModule();
        ComPtr<ITypeLib> lib = makeTypeLib(calculatorLib());
        // The type library is registered first; its failure is reported separately as
        // SELFREG_E_TYPELIB.
        if (FAILED(RegisterTypeLib(lib.get(), path, ""))) return SELFREG_E_TYPELIB;
        const RegKey root = RegKey::classesRoot();
        const std::string clsid = formatGuid(CLSID_Calculator);
        const std::string key = "CLSID\\" + clsid;
        RegKey server;
        // The && chain stops at the first failing step. InprocServer32 is created before it is
        // opened so that ThreadingModel can be set on it.
        const bool ok = root.setSubKeyValue(kProgId, "Pressmark test calculator") == ERROR_SUCCESS &&
                        root.setSubKeyValue(std::string(kProgId) + "\\CLSID", clsid) == ERROR_SUCCESS &&
                        root.setSubKeyValue(key, "Pressmark test calculator") == ERROR_SUCCESS &&
                        root.setSubKeyValue(key + "\\ProgID", kProgId) == ERROR_SUCCESS &&
                        root.setSubKeyValue(key + "\\InprocServer32", path) == ERROR_SUCCESS &&
                        root.openSubKey(key + "\\InprocServer32", &server) == ERROR_SUCCESS &&
                        server.setValue("ThreadingModel", "Apartment") == ERROR_SUCCESS &&
                        root.setSubKeyValue(key + "\\TypeLib", formatGuid(LIBID_CalculatorLib)) == ERROR_SUCCESS;
        return ok ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

PRESSMARK_EXPORT HRESULT DllUnregisterServer() {
    // The version 1.0, neutral-locale library is removed before the keys.
    if (FAILED(UnRegisterTypeLib(LIBID_CalculatorLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32))) return SELFREG_E_TYPELIB;
    const RegKey root = RegKey::classesRoot();
    // Keys that are already gone count as success, so a partly removed registration can still be
    // cleaned up.
    const auto okOrMissing = [](LSTATUS s) { return s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND; };
    const bool ok = okOrMissing(root.deleteSubKeyTree("CLSID\\" + formatGuid(CLSID_Calculator))) &&
                    okOrMissing(root.deleteSubKeyTree(kProgId));
    return ok ? S_OK : SELFREG_E_CLASS;
}
