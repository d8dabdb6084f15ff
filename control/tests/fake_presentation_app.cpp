// The test presentation application module (see fake_presentation_app.h).
#include "fake_presentation_app.h"

#include <memory>
#include <string>

#include "pressmark/platform/bstr.h"
#include "pressmark/platform/object.h"
#include "pressmark/platform/registry.h"
#include "pressmark/platform/variant.h"

using namespace pressmark::platform;
using pressmark::control::testing::CLSID_FakePresentationApp;
using pressmark::control::testing::FakeAppLog;
using pressmark::control::testing::FakeFailure;

namespace {

// This is the module's single log, which every object writes into. Tests reach it through
// PressmarkFakeAppLog.
FakeAppLog g_log;

// Calls on the objects of an application instance that was told to quit fail the way a
// vanished server process does.
constexpr HRESULT RPC_E_DISCONNECTED = hresultOf(0x80010108);

// An Application and every object created beneath it share one Instance, so ending it disconnects
// the whole tree at once.
struct Instance {
    bool ended = false;
};

// Renders one argument for a log line. BOOL shows its raw value, so VARIANT_TRUE prints as "BOOL
// -1", and unlisted types show only their VARTYPE number.
std::string describeArgument(const VARIANT& v) {
    switch (v.vt) {
        case VT_BSTR: return "BSTR \"" + bstrToUtf8(v.bstrVal) + "\"";
        case VT_I4: return "I4 " + std::to_string(v.lVal);
        case VT_I2: return "I2 " + std::to_string(v.iVal);
        case VT_BOOL: return "BOOL " + std::to_string(v.boolVal);
        default: return "VT " + std::to_string(v.vt);
    }
}

// Only single flags get a name. A combined value such as DISPATCH_METHOD | DISPATCH_PROPERTYGET
// (3) logs as "flags3".
std::string describeKind(WORD flags) {
    switch (flags) {
        case DISPATCH_METHOD: return "method";
        case DISPATCH_PROPERTYGET: return "get";
        case DISPATCH_PROPERTYPUT: return "put";
        default: return "flags" + std::to_string(flags);
    }
}

// Holds the last deferred injection until the caller runs pfnDeferredFillIn. A later deferred
// injection overwrites it.
FakeFailure g_deferredFailure;

// The three strings are newly allocated BSTRs, and whoever receives the EXCEPINFO must free them.
void fillExcepInfo(EXCEPINFO* info, const FakeFailure& failure) {
    info->wCode = failure.code;
    info->bstrSource = SysAllocStringUtf8(failure.source);
    info->bstrDescription = SysAllocStringUtf8(failure.description);
    info->bstrHelpFile = SysAllocStringUtf8(failure.helpFile);
    info->dwHelpContext = failure.helpContext;
    info->scode = failure.scode;
}

HRESULT deferredFillIn(EXCEPINFO* info) {
    fillExcepInfo(info, g_deferredFailure);
    return S_OK;
}

// Every object also takes cancel requests, as the real application does on its Application
// object; they are logged like the calls.
class FakeObject final : public ComObject<IDispatch, ICancelMethodCalls> {
public:
    // Logs "cancel <name>" and always succeeds. The cancel test looks for "cancel Application#1"
    // before the export call.
    HRESULT Cancel(ULONG) override {
        g_log.lines.push_back("cancel " + name_);
        return S_OK;
    }
    HRESULT TestCancel() override { return S_OK; }

    // The per-kind counter numbers objects from 1 in creation order, so the second Slides object
    // is "Slides#2". liveObjects lets the fixture check for leaks once the control is gone.
    FakeObject(std::string kind, std::shared_ptr<Instance> instance)
        : kind_(std::move(kind)),
          name_(kind_ + "#" + std::to_string(++g_log.counters[kind_])),
          instance_(std::move(instance)) {
        ++g_log.liveObjects;
        g_log.lines.push_back("create " + name_);
    }

    // There is no type information and no name lookup, so every caller must invoke by DISPID.
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                   UINT*) override {
        // Positional arguments sit in rgvarg in reverse order, so the loop walks from the top
        // index down to log them in natural order. For example, with cArgs 3 and no named
        // arguments it logs rgvarg[2], then [1], then [0].
        std::string line = name_ + "." + std::to_string(dispid) + " " + describeKind(flags) + "(";
        for (UINT i = params->cArgs; i > params->cNamedArgs; --i) {
            if (i != params->cArgs) line += ", ";
            line += describeArgument(params->rgvarg[i - 1]);
        }
        // Named arguments occupy the low indices of rgvarg, parallel to rgdispidNamedArgs. They
        // are logged after the positional ones.
        for (UINT i = 0; i < params->cNamedArgs; ++i) {
            if (i != 0 || params->cArgs > params->cNamedArgs) line += ", ";
            line += "named " + std::to_string(params->rgdispidNamedArgs[i]) + " " + describeArgument(params->rgvarg[i]);
        }
        // "-> result" records that the caller supplied a result VARIANT.
        line += result != nullptr ? ") -> result" : ")";
        g_log.lines.push_back(line);

        // The call is still logged after the instance has ended; only then does it fail as if the
        // server had vanished.
        if (instance_->ended) return RPC_E_DISCONNECTED;
        const std::string member = kind_ + "." + std::to_string(dispid);
        // Injections match on kind and DISPID, not on a particular object. The first match is
        // removed before the failure is answered, so each injection fires once. The loop returns
        // right after erase and never advances the erased iterator.
        for (auto it = g_log.injections.begin(); it != g_log.injections.end(); ++it) {
            if (it->member != member) continue;
            const FakeFailure failure = it->failure;
            g_log.injections.erase(it);
            // Any failure other than DISP_E_EXCEPTION is returned bare, and the EXCEPINFO is left
            // untouched.
            if (failure.result != DISP_E_EXCEPTION) return failure.result;
            // In the deferred case only the callback is set. The strings appear when the caller
            // asks for them, as the fixture's invoke does through FillExcepInfo.
            if (failure.deferred) {
                g_deferredFailure = failure;
                info->pfnDeferredFillIn = &deferredFillIn;
            } else {
                fillExcepInfo(info, failure);
            }
            return DISP_E_EXCEPTION;
        }
        return answer(member, result);
    }

private:
    // The destructor is private, so the object ends only through its last Release, and that end is
    // logged for the tests.
    ~FakeObject() override {
        --g_log.liveObjects;
        g_log.lines.push_back("release " + name_);
    }

    HRESULT answer(const std::string& member, VARIANT* result) {
        // The caller's result holds the only reference to the new object.
        const auto child = [&](const char* kind) {
            ComPtr<FakeObject> object = makeObject<FakeObject>(kind, instance_);
            if (result != nullptr) Variant(static_cast<IDispatch*>(object.get())).detach(result);
            return S_OK;
        };
        const auto number = [&](LONG value) {
            if (result != nullptr) Variant(value).detach(result);
            return S_OK;
        };
        if (member == "Application.2001") return child("Presentations");
        if (member == "Application.2101") return S_OK;  // OfficeSettings
        // DISPID 2021 on Application ends the shared instance. Every later call on any object of
        // that instance fails with RPC_E_DISCONNECTED.
        if (member == "Application.2021") {
            instance_->ended = true;
            return S_OK;
        }
        if (member == "Presentations.2005") {
            // With openAnswersNothing set, the result VARIANT is left as the caller gave it.
            if (g_log.openAnswersNothing) return S_OK;
            return child("Presentation");
        }
        if (member == "Presentation.2015") return child("SlideShowSettings");
        if (member == "Presentation.2011") return child("Slides");
        if (member == "Presentation.2038" || member == "Presentation.2039" ||
            member == "Presentation.1347617025")  // ExportRange, 0x50530101
            return S_OK;
        if (member == "SlideShowSettings.2010") return S_OK;
        if (member == "SlideShowSettings.2008") {
            // The test hook runs before the window object is made, so any windows it creates
            // appear during the call.
            if (g_log.onRun) g_log.onRun();
            return child("SlideShowWindow");
        }
        if (member == "SlideShowWindow.2003") return child("SlideShowView");
        if (member == "SlideShowView.2019" || member == "SlideShowView.2020") return S_OK;
        if (member == "SlideShowView.2027") return number(g_log.showPosition);
        // Answers slideCount, which is 12 unless a test changes it.
        if (member == "Slides.11") return number(g_log.slideCount);
        // Any other member of any kind is unknown.
        return DISP_E_MEMBERNOTFOUND;
    }

    std::string kind_;
    std::string name_;
    std::shared_ptr<Instance> instance_;
};

// Aggregation is refused. Each Application gets its own Instance, so one that has ended leaves
// other applications working.
HRESULT createApplication(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (g_log.refuseCreation) return E_OUTOFMEMORY;
    ComPtr<FakeObject> app = makeObject<FakeObject>("Application", std::make_shared<Instance>());
    return app->QueryInterface(riid, ppv);
}

// The module's single class factory, bound to its single class.
ClassFactory g_factory(CLSID_FakePresentationApp, &createApplication);

}  // namespace

// C linkage and default visibility let moduleEntry find this entry point by its plain name.
extern "C" __attribute__((visibility("default"))) FakeAppLog* PressmarkFakeAppLog() { return &g_log; }

// *ppv is cleared first so that every failure leaves null behind. Only CLSID_FakePresentationApp
// has a class object.
PRESSMARK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_FakePresentationApp) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

PRESSMARK_EXPORT HRESULT DllCanUnloadNow() { return ModuleCanUnloadNow(); }

PRESSMARK_EXPORT HRESULT DllRegisterServer() {
    // The module's own file path is found from the address of one of its functions.
    const std::string path = moduleFileName(reinterpret_cast<const void*>(&DllRegisterServer));
    const std::string clsid = formatGuid(CLSID_FakePresentationApp);
    const RegKey root = RegKey::classesRoot();
    // The ProgID key maps to the class, and InprocServer32 points at this module. The && stops at
    // the first failed write, and any failure answers SELFREG_E_CLASS.
    const bool ok = root.setSubKeyValue("Powerpoint.Application\\CLSID", clsid) == ERROR_SUCCESS &&
                    root.setSubKeyValue("CLSID\\" + clsid + "\\InprocServer32", path) == ERROR_SUCCESS;
    return ok ? S_OK : SELFREG_E_CLASS;
}

PRESSMARK_EXPORT HRESULT DllUnregisterServer() {
    const RegKey root = RegKey::classesRoot();
    // Deletion results are ignored, so unregistering without a prior registration still answers
    // S_OK.
    root.deleteSubKeyTree("Powerpoint.Application");
    root.deleteSubKeyTree("CLSID\\" + formatGuid(CLSID_FakePresentationApp));
    return S_OK;
}
