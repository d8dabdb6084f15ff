/*
 * Hosts the slide-show control, an in-process OLE control, and drives it through its dispatch
 * interface. TSlideport creates the control on construction and activates it lazily on the first
 * method call. Activation builds a TSite that answers ambient-property requests, loads or
 * initialises the control's stored state, and in-place activates it on the host window. Each
 * wrapper method packs Variants, checks them against a call descriptor, invokes by dispatch id and
 * turns failures into TSlideportError. RequireRegisteredModules checks registration before any
 * work. MakeSlideport puts the control on either a hidden window it owns or a caller's window.
 */
#include "pressmark/app/slideport.h"

#include "hidden_host_window.h"

#include "pressmark/office/contract.h"
#include "pressmark/platform/creation.h"
#include "pressmark/platform/dispatch_client.h"
#include "pressmark/platform/errors.h"
#include "pressmark/platform/object.h"
#include "pressmark/platform/registry.h"
#include "pressmark/platform/stream.h"

#include <stdexcept>

namespace pressmark {
using namespace platform;

namespace {

// The control's extent on the host: 100 x 50 pixels, at the origin of the
// host window.
constexpr RECT SlideportRect{0, 0, 100, 50};

// Example: member "LoadFile" with an empty description gives "Slideport.LoadFile: " plus the
// system text for hr, with the source appended in parentheses when present.
std::string ComposeMessage(const std::string& member, HRESULT hr, const std::string& description,
                           const std::string& source) {
    std::string text = "Slideport." + member + ": ";
    text += description.empty() ? hresultMessage(hr) : description;
    if (!source.empty()) text += " (" + source + ")";
    return text;
}

// What to do about a module that is not registered, with the registries
// this process reads.
std::string RegistrationHint(const std::string& what, const std::string& module) {
    // The merged machine registry is named only when its path is non-empty.
    std::string where = "\"" + classesRegistryPath().string() + "\"";
    if (const auto machine = mergedMachineRegistryPath(); !machine.empty()) where += " or \"" + machine.string() + "\"";
    return what + " (" + module + ") is not registered in " + where + ". Register it with \"pmregsvr <folder>/" +
           module + "\" (add /machine for every user), or install Pressmark (\"cmake --install <build folder>\" or " +
           "its Debian package), which registers it.";
}

// Counts a class as registered only when its InprocServer32 key can be read and gives a non-empty
// path.
bool InprocServerRegistered(const CLSID& clsid) {
    std::string path;
    return RegKey::classesRoot().querySubKeyValue("CLSID\\" + formatGuid(clsid) + "\\InprocServer32", &path) ==
               ERROR_SUCCESS &&
           !path.empty();
}

const char* const SlideportModule = control::kSlideportModuleName;
const char* const SlideportWhat = "the slide-show control";

ComPtr<IUnknown> CreateSlideportControl() {
    try {
        return createInstance(control::CLSID_Slideport, CLSCTX_INPROC_SERVER);
    } catch (const AutomationError& e) {
        // Only class-not-registered gets the registration hint; any other failure is rethrown
        // unchanged.
        if (e.hresult() != REGDB_E_CLASSNOTREG) throw;
        throw AutomationError(e.hresult(),
                              std::string(e.what()) + ": " + RegistrationHint(SlideportWhat, SlideportModule));
    }
}

// A VT_BOOL result; a control that answers nothing has not succeeded.
bool ToBoolean(const Variant& result) { return !result.isEmpty() && result.toBool(); }

}  // namespace

// The Error base gets the composed message, while the raw parts stay available for callers that
// inspect them.
TSlideportError::TSlideportError(std::string member, HRESULT hr, std::string description, std::string source,
                                 std::string helpFile, std::uint32_t helpContext)
    : Error({}, ComposeMessage(member, hr, description, source)),
      member_(std::move(member)),
      hr_(hr),
      description_(std::move(description)),
      source_(std::move(source)),
      helpFile_(std::move(helpFile)),
      helpContext_(helpContext) {}

// The host's side of the control: its client site and in-place site. The
// control asks it for the window to live on.
class TSlideport::TSite final : public ComObject<IOleClientSite, IOleInPlaceSite, IDispatch> {
public:
    // The site copies both ambient values when Activate runs, so setters on TSlideport must be
    // called before the first method call to take effect.
    TSite(HWND window, bool slideShowOnLoad, std::string officeSettings)
        : window_(window), slideShowOnLoad_(slideShowOnLoad), officeSettings_(std::move(officeSettings)) {}

    // The ambient properties the control asks its container for.
    HRESULT GetTypeInfoCount(UINT* count) override {
        // Reports no type information, so callers can reach members only through Invoke by
        // dispatch id.
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    // Only property reads are answered. The slide-show flag is always supplied, while empty office
    // settings report member-not-found like an unknown property. A null result pointer still
    // returns S_OK.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        if ((flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
        switch (member) {
            case control::dispidAmbientSlideShowOnLoad:
                if (result != nullptr) Variant::boolean(slideShowOnLoad_).detach(result);
                return S_OK;
            case control::dispidAmbientOfficeSettings:
                if (officeSettings_.empty()) return DISP_E_MEMBERNOTFOUND;
                if (result != nullptr) Variant(officeSettings_).detach(result);
                return S_OK;
            default: return DISP_E_MEMBERNOTFOUND;
        }
    }

    HRESULT SaveObject() override { return S_OK; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    // The control creates its own windows as children of the host window it receives here.
    HRESULT GetWindow(HWND* window) override {
        if (!window) return E_POINTER;
        *window = window_;
        return S_OK;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }
    HRESULT OnPosRectChange(const RECT*) override { return S_OK; }

private:
    HWND window_;
    bool slideShowOnLoad_;
    std::string officeSettings_;
};

// The control is created immediately, so a missing registration fails at construction. The stored
// state is copied, so the caller's span need not outlive this object.
TSlideport::TSlideport(HWND hostWindow, std::span<const std::byte> storedState)
    : hostWindow_(hostWindow),
      storedState_(storedState.begin(), storedState.end()),
      control_(CreateSlideportControl()),
      cancel_(control_.query<ICancelMethodCalls>()) {}

// Deactivate is noexcept and releases everything, so destruction also works on an object that was
// never activated.
TSlideport::~TSlideport() { Deactivate(); }

void TSlideport::Activate() {
    // A fresh site is built on each activation from the current ambient values.
    site_ = makeObject<TSite>(hostWindow_, slideShowOnLoad_, officeSettings_);
    const ComPtr<IOleObject> object = control_.query<IOleObject>();
    DWORD misc = 0;
    if (object) object->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // Controls that need their site before their state get it first.
    const bool siteFirst = (misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
    if (object && siteFirst) checkHresult(object->SetClientSite(site_.get()), "Slideport: SetClientSite");

    // With stored bytes the control loads them from a memory stream; otherwise InitNew starts it
    // blank. A control without IPersistStreamInit gets neither call.
    if (const ComPtr<IPersistStreamInit> persist = control_.query<IPersistStreamInit>()) {
        if (storedState_.empty()) {
            checkHresult(persist->InitNew(), "Slideport: InitNew");
        } else {
            const ComPtr<MemoryStream> state = makeObject<MemoryStream>(std::span<const std::byte>(storedState_));
            checkHresult(persist->Load(state.get()), "Slideport: loading its stored state");
        }
    }
    // Controls that do not ask for their site first receive it only after their state is set.
    if (object && !siteFirst) checkHresult(object->SetClientSite(site_.get()), "Slideport: SetClientSite");
    // DISPID_UNKNOWN tells the control that any ambient property may have changed, so it can read
    // them all from the site.
    if (const ComPtr<IOleControl> control = control_.query<IOleControl>())
        control->OnAmbientPropertyChange(DISPID_UNKNOWN);
    if (object) {
        // The control is placed at SlideportRect on the host window.
        checkHresult(object->DoVerb(OLEIVERB_INPLACEACTIVATE, site_.get(), 0, hostWindow_, &SlideportRect),
                     "Slideport: in-place activation");
    }
    // Set only after every step succeeds, so a throw leaves active_ false and Deactivate skips the
    // close sequence.
    active_ = true;
}

void TSlideport::Deactivate() noexcept {
    // Interfaces taken from the control are released before it is closed. After this, site_ and
    // control_ are both null.
    cancel_.reset();
    dispatch_.reset();
    if (active_) {
        if (const ComPtr<IOleInPlaceObject> inPlace = control_.query<IOleInPlaceObject>()) inPlace->InPlaceDeactivate();
        if (const ComPtr<IOleObject> object = control_.query<IOleObject>()) {
            object->Close(OLECLOSE_NOSAVE);
            // Clearing the client site drops the control's reference to TSite before TSite is
            // released below.
            object->SetClientSite(nullptr);
        }
        active_ = false;
    }
    site_.reset();
    control_.reset();
}

// The dispatch interface is cached; the first call activates the control and queries it once.
IDispatch* TSlideport::DSlideport() {
    if (dispatch_) return dispatch_.get();
    if (!active_) Activate();
    ComPtr<IDispatch> dispatch;
    const HRESULT hr = control_.queryAs(control::DIID__DSlideport, &dispatch);
    if (FAILED(hr) || !dispatch) throw TSlideportError("_DSlideport", E_NOINTERFACE, "Interface not supported", {});
    dispatch_ = dispatch;
    return dispatch_.get();
}

Variant TSlideport::Invoke(const TSlideportCall& call, std::span<const Variant> arguments) {
    // The descriptors are the contract with the control's type library; a
    // call that strays from them is a bug here, not a control failure.
    bool matches = arguments.size() == call.ArgumentCount;
    // Count and variant types must match the descriptor exactly. For example, a long passed where
    // SHORT is expected throws logic_error before any call, which is why the wrappers cast to
    // SHORT.
    for (std::size_t i = 0; matches && i < arguments.size(); ++i) matches = arguments[i].type() == call.Arguments[i];
    if (!matches) throw std::logic_error(std::string("Slideport.") + call.Name + " called with the wrong arguments");
    IDispatch* dispatch = DSlideport();
    Variant result;
    ExcepInfo exception;
    UINT argumentError = 0;
    const HRESULT hr = invokeRaw(dispatch, call.Dispid, DISPATCH_METHOD, arguments, &result, &exception,
                                 &argumentError);
    // With DISP_E_EXCEPTION the control filled in the exception record. A zero scode falls back to
    // DISP_E_EXCEPTION itself as the reported code.
    if (hr == DISP_E_EXCEPTION) {
        FillExcepInfo(&exception);
        const HRESULT reported = exception.scode != 0 ? exception.scode : hr;
        throw TSlideportError(call.Name, reported, exception.description(), exception.source(), exception.helpFile(),
                              exception.dwHelpContext);
    }
    // Other failures carry only the HRESULT, so the message comes from hresultMessage.
    if (FAILED(hr)) throw TSlideportError(call.Name, hr, {}, {});
    return result;
}

// An empty result counts as false, so a silent control reads as failure.
bool TSlideport::InitControl() { return ToBoolean(Invoke(SlideportInitControlCall, {})); }

bool TSlideport::LoadFile(const std::string& strPPTFile) {
    const Variant arguments[] = {Variant(strPPTFile)};
    return ToBoolean(Invoke(SlideportLoadFileCall, arguments));
}

bool TSlideport::Export(const std::string& strInputPPTFile, const std::string& strOutputDir,
                        const std::string& strOutputType, std::int16_t iWidth, std::int16_t iHeight) {
    // Widths and heights go as SHORT so their variant types match the descriptor.
    const Variant arguments[] = {Variant(strInputPPTFile), Variant(strOutputDir), Variant(strOutputType),
                                 Variant(static_cast<SHORT>(iWidth)), Variant(static_cast<SHORT>(iHeight))};
    return ToBoolean(Invoke(SlideportExportCall, arguments));
}

bool TSlideport::ExportRange(const std::string& strInputPPTFile, const std::string& strOutputDir,
                             const std::string& strOutputType, std::int16_t iWidth, std::int16_t iHeight,
                             std::int16_t first, std::int16_t last) {
    const Variant arguments[] = {Variant(strInputPPTFile),
                                 Variant(strOutputDir),
                                 Variant(strOutputType),
                                 Variant(static_cast<SHORT>(iWidth)),
                                 Variant(static_cast<SHORT>(iHeight)),
                                 Variant(static_cast<SHORT>(first)),
                                 Variant(static_cast<SHORT>(last))};
    return ToBoolean(Invoke(SlideportExportRangeCall, arguments));
}

void TSlideport::Quit() { Invoke(SlideportQuitCall, {}); }

std::int16_t TSlideport::GetSlideCount() {
    const Variant result = Invoke(SlideportGetSlideCountCall, {});
    // An empty result gives 0, and the long value is narrowed to 16 bits.
    return result.isEmpty() ? 0 : static_cast<std::int16_t>(result.toLong());
}

void TSlideport::CancelCalls() noexcept {
    // Does nothing when the control offered no cancel interface or after Deactivate has released
    // it.
    if (cancel_) cancel_->Cancel(0);
}

// Checks both the control and the presentation application in the registry without creating
// either, so a missing registration is reported before any work starts.
void RequireRegisteredModules() {
    if (!InprocServerRegistered(control::CLSID_Slideport))
        throw Error({}, "Cannot create " + formatGuid(control::CLSID_Slideport) +
                            ": Class not registered: " + RegistrationHint(SlideportWhat, SlideportModule));
    CLSID application{};
    // The ProgID must resolve to a CLSID, and that class must have an in-process server path.
    if (FAILED(CLSIDFromProgID(office::kApplicationProgId, &application)) || !InprocServerRegistered(application))
        throw Error({}, "Cannot create \"" + std::string(office::kApplicationProgId) + "\": Class not registered: " +
                            RegistrationHint("the presentation application", "PressmarkImpress.so"));
}

namespace {

// The control on a hidden window that this object owns and outlives it.
class THiddenSlideport final : public ISlideExporter {
public:
    THiddenSlideport(std::unique_ptr<THiddenHostWindow> host, const office::HostOfficeSettings& settings)
        : host_(std::move(host)), control_(host_ ? host_->window() : 0) {
        // Set before any call, since the site copies these values on the first activation.
        control_.SetSlideShowOnLoad(false);
        control_.SetOfficeSettings(settings);
    }
    bool InitControl() override { return control_.InitControl(); }
    bool LoadFile(const std::string& file) override { return control_.LoadFile(file); }
    bool Export(const std::string& file, const std::string& dir, const std::string& type, std::int16_t width,
                std::int16_t height) override {
        return control_.Export(file, dir, type, width, height);
    }
    bool ExportRange(const std::string& file, const std::string& dir, const std::string& type, std::int16_t width,
                     std::int16_t height, std::int16_t first, std::int16_t last) override {
        return control_.ExportRange(file, dir, type, width, height, first, last);
    }
    bool SplitsSlides() const noexcept override { return true; }
    void Quit() override { control_.Quit(); }
    std::int16_t GetSlideCount() override { return control_.GetSlideCount(); }
    void CancelCalls() noexcept override { control_.CancelCalls(); }

private:
    std::unique_ptr<THiddenHostWindow> host_;  // declared first: it outlives the control's windows
    TSlideport control_;
};

}  // namespace

std::unique_ptr<ISlideExporter> MakeSlideport(const office::HostOfficeSettings& settings) {
    // The hidden window belongs to the returned exporter and is destroyed after its control.
    return std::make_unique<THiddenSlideport>(THiddenHostWindow::open(), settings);
}

std::unique_ptr<ISlideExporter> MakeSlideport(HWND hostWindow, const office::HostOfficeSettings& settings) {
    // The caller keeps the window, and the control lives on it for as long as the returned object
    // is in use.
    auto control = std::make_unique<TSlideport>(hostWindow);
    control->SetSlideShowOnLoad(false);
    control->SetOfficeSettings(settings);
    return control;
}

}  // namespace pressmark
