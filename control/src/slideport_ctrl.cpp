// The control object as containers see it: dispatch table, saved state, in-place activation
// and its windows. The operations themselves are in slideport_automation.cpp.
#include "slideport_ctrl.h"

#include <array>

#include "pressmark/control/slideport_ids.h"
#include "pressmark/platform/errors.h"
#include "about_box.h"
#include "slideport_typelib.h"

namespace pressmark::control {

using namespace pressmark::platform;

namespace {

// The static_assert ties the literal to the OLEMISC flags it must equal, so changing either one
// alone stops the build.
constexpr DWORD kMiscStatus = 131473;  // SETCLIENTSITEFIRST|ACTIVATEWHENVISIBLE|INSIDEOUT|...
static_assert(kMiscStatus == (OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE));

constexpr LONG kStateVersion = 0x00010000;  // major 1 in the high word, minor 0
constexpr LONG kStockPropertyMask = 0;      // the control has no stock properties
// The stream form is four 32-bit values, least significant byte first: the version at offset 0,
// the extent's cx at 4 and cy at 8, and the stock-property mask at 12.
constexpr std::size_t kStateSize = 16;
// Through pixelsToHimetric, 100 by 50 pixels becomes an extent of 2646 by 1323: 100 * 2540 =
// 254000, and (254000 + 48) / 96 = 2646.
constexpr int kInitialWidthPixels = 100;
constexpr int kInitialHeightPixels = 50;
constexpr WindowRect kDisplayChildInitialRect{0, 0, 200, 200};

// Pixels at 96 dots per inch to HIMETRIC (0.01 mm), rounded to nearest.
LONG pixelsToHimetric(LONG pixels) {
    // Adding or subtracting 48 (half of 96) before the truncating division rounds to nearest on
    // both sides of zero. 1 pixel gives (2540 + 48) / 96 = 26, and -1 gives -26. The 64-bit
    // product keeps large pixel counts from overflowing.
    const std::int64_t scaled = static_cast<std::int64_t>(pixels) * 2540;
    return static_cast<LONG>(scaled >= 0 ? (scaled + 48) / 96 : (scaled - 48) / 96);
}

void putLong(std::array<std::byte, kStateSize>& bytes, std::size_t offset, LONG value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // The byte order is fixed whatever the machine's, so kStateVersion 0x00010000 is always
    // written as the bytes 00 00 01 00.
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = std::byte((bits >> (8 * i)) & 0xFF);
}

LONG getLong(const std::array<std::byte, kStateSize>& bytes, std::size_t offset) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return static_cast<LONG>(bits);
}

// Reads exactly `size` bytes; a stream that ends earlier is not a saved state of ours.
HRESULT readExactly(IStream* stream, void* buffer, ULONG size) {
    auto* at = static_cast<std::byte*>(buffer);
    ULONG done = 0;
    // Read may deliver fewer bytes than asked, so it is repeated. A read of zero bytes means the
    // stream ended, and becomes STG_E_READFAULT rather than an endless loop.
    while (done < size) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(at + done, size - done, &read);
        if (FAILED(hr)) return hr;
        if (read == 0) return STG_E_READFAULT;
        done += read;
    }
    return S_OK;
}

HRESULT writeLongProperty(IPropertyBag* bag, const char16_t* name, LONG value) {
    Variant v(value);
    return bag->Write(name, &v);
}

// A property that is missing from the bag keeps the value it has.
HRESULT readLongProperty(IPropertyBag* bag, IErrorLog* log, const char16_t* name, LONG* value) {
    Variant v;
    // VT_I4 is preset as the type asked of the bag. An answer of another type is still converted,
    // so a bag holding the number as digits in a string loads too, while E_INVALIDARG is taken as
    // the property being absent.
    v.vt = VT_I4;
    const HRESULT hr = bag->Read(name, &v, log);
    if (hr == E_INVALIDARG) return S_OK;
    if (FAILED(hr)) return hr;
    Variant converted;
    const HRESULT changed = VariantChangeType(&converted, &v, 0, VT_I4);
    if (FAILED(changed)) return changed;
    *value = converted.lVal;
    return S_OK;
}

WindowRect toWindowRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

CSlideportCtrl::CSlideportCtrl()
    : Base(DispatchTable(typeInfoOf(slideportTypeLib().get(), DIID__DSlideport), "Slideport")) {
    resetExtent();
    buildDispatchTable();
}

CSlideportCtrl::~CSlideportCtrl() {
    // A container that lets go without deactivating still takes the window down the usual way.
    if (windowAlive_) destroyWindow();
}

// ---- dispatch -------------------------------------------------------------------------------

template <class Operation>
DispatchTable::Handler CSlideportCtrl::guarded(Operation operation) {
    // A handler sees only the arguments and the result, not the host's EXCEPINFO. So an
    // ApplicationFailure is parked in pendingFailure_ and DISP_E_EXCEPTION returned, and Invoke
    // hands the failure on after Base::Invoke returns. Other exceptions are not caught here.
    return [this, operation](const DispArgs& args, Variant& result) -> HRESULT {
        try {
            operation(args, result);
            return S_OK;
        } catch (ApplicationFailure& failure) {
            pendingFailure_.emplace(std::move(failure));
            return DISP_E_EXCEPTION;
        }
    };
}

void CSlideportCtrl::buildDispatchTable() {
    DispatchTable& table = dispatchTable();
    table.on(dispidNext, guarded([this](const DispArgs&, Variant&) { Next(); }));
    table.on(dispidPrevious, guarded([this](const DispArgs&, Variant&) { Previous(); }));
    table.on(dispidGetCurrentSlideNo,
             guarded([this](const DispArgs&, Variant& r) { r = Variant(SHORT{GetCurrentSlideNo()}); }));
    // Arguments are taken by position: the input file, output directory and output type as UTF-8,
    // then width and height as 16-bit integers. ExportRange adds the first and last slide at
    // positions 5 and 6.
    table.on(dispidExport, guarded([this](const DispArgs& a, Variant& r) {
                 r = Variant::boolean(Export(a.utf8(0), a.utf8(1), a.utf8(2), a.i2(3), a.i2(4)));
             }));
    table.on(dispidExportRange, guarded([this](const DispArgs& a, Variant& r) {
                 r = Variant::boolean(ExportRange(a.utf8(0), a.utf8(1), a.utf8(2), a.i2(3), a.i2(4), a.i2(5), a.i2(6)));
             }));
    table.on(dispidInitControl, guarded([this](const DispArgs&, Variant& r) { r = Variant::boolean(InitControl()); }));
    table.on(dispidLoadFile,
             guarded([this](const DispArgs& a, Variant& r) { r = Variant::boolean(LoadFile(a.utf8(0))); }));
    table.on(dispidGetSlideCount,
             guarded([this](const DispArgs&, Variant& r) { r = Variant(SHORT{GetSlideCount()}); }));
    table.on(dispidQuit, guarded([this](const DispArgs&, Variant&) { Quit(); }));
    table.on(dispidAboutBox, guarded([this](const DispArgs&, Variant&) { AboutBox(); }));
}

HRESULT CSlideportCtrl::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    // Cleared first so that a failure left from an earlier call can never be reported with this
    // one.
    pendingFailure_.reset();
    const HRESULT hr = Base::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    if (pendingFailure_) {
        // std::exchange empties pendingFailure_ before handing over. With a null pExcepInfo handTo
        // does nothing, and the host still receives DISP_E_EXCEPTION in hr.
        std::optional<ApplicationFailure> failure = std::exchange(pendingFailure_, std::nullopt);
        failure->handTo(pExcepInfo);
    }
    return hr;
}

void CSlideportCtrl::AboutBox() {
    // The version is the type library's, the one registration records.
    const TypeLibDesc& library = slideportTypeLibDesc();
    // The text has two lines, with the version printed as majorVersion.minorVersion of the library
    // description.
    showAboutBox("About Slideport", "Slideport ActiveX Control, version " + std::to_string(library.majorVersion) + "." +
                                        std::to_string(library.minorVersion) +
                                        "\nThe slide-show control of Pressmark.");
}

// ---- saved state ----------------------------------------------------------------------------

void CSlideportCtrl::resetExtent() {
    extent_ = {pixelsToHimetric(kInitialWidthPixels), pixelsToHimetric(kInitialHeightPixels)};
}

HRESULT CSlideportCtrl::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_Slideport;
    return S_OK;
}

// Only SetExtent sets dirty_. SetObjectRects changes the extent without marking it, and both
// Loads, InitNew and a Save with fClearDirty clear it.
HRESULT CSlideportCtrl::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT CSlideportCtrl::InitNew() {
    resetExtent();
    dirty_ = false;
    return S_OK;
}

HRESULT CSlideportCtrl::Load(IStream* pStm) {
    if (pStm == nullptr) return E_POINTER;
    // Only the four values are read; whatever follows belongs to the container.
    std::array<std::byte, kStateSize> bytes{};
    // A stream shorter than 16 bytes fails here with extent_ untouched. The version at offset 0
    // and the mask at 12 are read but not checked.
    const HRESULT hr = readExactly(pStm, bytes.data(), kStateSize);
    if (FAILED(hr)) return hr;
    extent_ = {getLong(bytes, 4), getLong(bytes, 8)};
    dirty_ = false;
    return S_OK;
}

HRESULT CSlideportCtrl::Save(IStream* pStm, BOOL fClearDirty) {
    if (pStm == nullptr) return E_POINTER;
    std::array<std::byte, kStateSize> bytes{};
    putLong(bytes, 0, kStateVersion);
    putLong(bytes, 4, extent_.cx);
    putLong(bytes, 8, extent_.cy);
    putLong(bytes, 12, kStockPropertyMask);
    ULONG written = 0;
    const HRESULT hr = pStm->Write(bytes.data(), kStateSize, &written);
    if (FAILED(hr)) return hr;
    // A short write counts as a failure, and dirty_ is cleared only after all 16 bytes are written
    // and only when fClearDirty asks.
    if (written != kStateSize) return STG_E_WRITEFAULT;
    if (fClearDirty) dirty_ = false;
    return S_OK;
}

HRESULT CSlideportCtrl::GetSizeMax(std::uint64_t* pCbSize) {
    if (pCbSize == nullptr) return E_POINTER;
    *pCbSize = kStateSize;
    return S_OK;
}

HRESULT CSlideportCtrl::Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
    if (pPropBag == nullptr) return E_POINTER;
    LONG version = kStateVersion;  // read, as containers expect, but not otherwise used
    SIZEL extent = extent_;
    LONG stock = kStockPropertyMask;
    // The list is built, and so all four reads are made, before any result is checked. The first
    // failure in list order is returned, and extent_ is assigned only after all succeed, so a
    // failed load changes nothing.
    for (const HRESULT hr : {readLongProperty(pPropBag, pErrorLog, u"_Version", &version),
                             readLongProperty(pPropBag, pErrorLog, u"_ExtentX", &extent.cx),
                             readLongProperty(pPropBag, pErrorLog, u"_ExtentY", &extent.cy),
                             readLongProperty(pPropBag, pErrorLog, u"_StockProps", &stock)}) {
        if (FAILED(hr)) return hr;
    }
    extent_ = extent;
    dirty_ = false;
    return S_OK;
}

HRESULT CSlideportCtrl::Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL) {
    if (pPropBag == nullptr) return E_POINTER;
    // As in Load, all four writes are attempted before the first failure is returned, so a bag may
    // already hold some properties when Save fails.
    for (const HRESULT hr :
         {writeLongProperty(pPropBag, u"_Version", kStateVersion), writeLongProperty(pPropBag, u"_ExtentX", extent_.cx),
          writeLongProperty(pPropBag, u"_ExtentY", extent_.cy),
          writeLongProperty(pPropBag, u"_StockProps", kStockPropertyMask)}) {
        if (FAILED(hr)) return hr;
    }
    if (fClearDirty) dirty_ = false;
    return S_OK;
}

HRESULT CSlideportCtrl::GetClassInfo(ITypeInfo** ppTI) {
    if (ppTI == nullptr) return E_POINTER;
    *ppTI = nullptr;
    try {
        // An AutomationError from looking up the coclass becomes its HRESULT, with *ppTI left
        // null.
        return typeInfoOf(slideportTypeLib().get(), CLSID_Slideport).copyTo(ppTI);
    } catch (const AutomationError& error) {
        return error.hresult();
    }
}

// ---- IOleObject -----------------------------------------------------------------------------

HRESULT CSlideportCtrl::SetClientSite(IOleClientSite* pClientSite) {
    // Kept until the next call. slideShowOnLoad and officeSettings ask this site afresh each time
    // they run.
    clientSite_ = ComPtr<IOleClientSite>(pClientSite);
    return S_OK;
}

HRESULT CSlideportCtrl::GetClientSite(IOleClientSite** ppClientSite) { return clientSite_.copyTo(ppClientSite); }

bool CSlideportCtrl::slideShowOnLoad() const {
    const ComPtr<IDispatch> ambient = clientSite_.query<IDispatch>();
    if (!ambient) return true;
    DISPPARAMS none{};
    Variant answer;
    const HRESULT hr = ambient->Invoke(dispidAmbientSlideShowOnLoad, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                       answer.out(), nullptr, nullptr);
    // Every way of not answering (no site, no IDispatch, a failed Invoke or an empty answer) keeps
    // the default true. Only an answer that converts to false turns the show off.
    return FAILED(hr) || answer.isEmpty() || answer.toBool();
}

std::string CSlideportCtrl::officeSettings() const {
    const ComPtr<IDispatch> ambient = clientSite_.query<IDispatch>();
    if (!ambient) return {};
    DISPPARAMS none{};
    Variant answer;
    const HRESULT hr = ambient->Invoke(dispidAmbientOfficeSettings, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                       answer.out(), nullptr, nullptr);
    // An empty string means no settings, and InitControl then sends the application nothing.
    return FAILED(hr) || answer.isEmpty() ? std::string() : answer.toUtf8();
}

HRESULT CSlideportCtrl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT CSlideportCtrl::Close(DWORD) { return InPlaceDeactivate(); }

HRESULT CSlideportCtrl::DoVerb(LONG iVerb, IOleClientSite* pActiveSite, LONG, HWND hwndParent,
                               const RECT* lprcPosRect) {
    switch (iVerb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_UIACTIVATE:
        case OLEIVERB_INPLACEACTIVATE:
            // The four activating verbs all do the same. A site passed with the verb is used
            // before the one from SetClientSite.
            return activateInPlace(pActiveSite != nullptr ? pActiveSite : clientSite_.get(), hwndParent, lprcPosRect);
        case OLEIVERB_HIDE:
            // Hiding keeps the window alive, so a later activating verb finds windowAlive_ set and
            // only moves it.
            if (x11_) x11_->setVisible(controlWindow_, false);
            return S_OK;
        case OLEIVERB_PROPERTIES:
            // The one property page is empty, and the module has no toolkit to frame it.
            return E_NOTIMPL;
        default: return OLEOBJ_E_INVALIDVERB;
    }
}

HRESULT CSlideportCtrl::GetUserClassID(CLSID* pClsid) { return GetClassID(pClsid); }

HRESULT CSlideportCtrl::SetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    if (psizel == nullptr) return E_POINTER;
    if (dwDrawAspect != DVASPECT_CONTENT) return E_INVALIDARG;
    extent_ = *psizel;
    dirty_ = true;
    return S_OK;
}

HRESULT CSlideportCtrl::GetExtent(DWORD dwDrawAspect, SIZEL* psizel) {
    if (psizel == nullptr) return E_POINTER;
    if (dwDrawAspect != DVASPECT_CONTENT) return E_INVALIDARG;
    *psizel = extent_;
    return S_OK;
}

HRESULT CSlideportCtrl::GetMiscStatus(DWORD, DWORD* pdwStatus) {
    if (pdwStatus == nullptr) return E_POINTER;
    *pdwStatus = kMiscStatus;
    return S_OK;
}

// ---- in-place activation and the windows ---------------------------------------------------

HRESULT CSlideportCtrl::activateInPlace(IOleClientSite* site, HWND hwndParent, const RECT* position) {
    // A second activation creates nothing: it moves the existing window when a position is given,
    // and otherwise does nothing.
    if (windowAlive_) {
        return position != nullptr ? SetObjectRects(position, position) : S_OK;
    }
    ComPtr<IOleInPlaceSite> inPlaceSite;
    // A site that is no IOleInPlaceSite still activates, only without the permission check, the
    // parent window and the notifications.
    if (site != nullptr) site->QueryInterface(IID_IOleInPlaceSite, inPlaceSite.putVoid());
    if (inPlaceSite) {
        if (inPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
        // Without a parent argument the site's window is used. If that stays 0, OnCreate leaves
        // the control windowless.
        if (hwndParent == 0) inPlaceSite->GetWindow(&hwndParent);
    }
    const RECT initial{0, 0, kInitialWidthPixels, kInitialHeightPixels};
    // Without a position the control starts at 100 by 50 pixels at the parent's origin.
    if (!OnCreate(hwndParent, position != nullptr ? *position : initial)) return E_FAIL;
    if (inPlaceSite) inPlaceSite->OnInPlaceActivate();
    inPlaceSite_ = std::move(inPlaceSite);
    return S_OK;
}

bool CSlideportCtrl::OnCreate(HWND hwndParent, const RECT& position) {
    // Without a host window or without a display the control lives windowless: its window
    // behaviour (closing on destruction) still applies, there is just nothing to draw into.
    if (hwndParent != 0) x11_ = X11Session::open();
    if (x11_) {
        controlWindow_ = x11_->createChild(hwndParent, toWindowRect(position));
        if (controlWindow_ == 0) {
            // The host's window is not one of this display: creation fails, no child is made.
            x11_.reset();
            return false;
        }
        // displayChild_ receives the slide-show window. It is created at 200 by 200, and the
        // OnSize call below fits it at once to the control window's client area.
        displayChild_ = x11_->createChild(controlWindow_, kDisplayChildInitialRect);
    }
    windowAlive_ = true;
    OnSize();
    return true;
}

void CSlideportCtrl::OnSize() {
    if (!x11_ || displayChild_ == 0) return;
    // The slide-show window inside keeps the size LoadFile gave it.
    x11_->setBounds(displayChild_, x11_->clientRect(controlWindow_));
    x11_->lowerToBottom(displayChild_);
}

void CSlideportCtrl::destroyWindow() {
    if (x11_) {
        // The slide-show window belongs to the application's process: give it back before our
        // windows go, or the application would lose it under its feet.
        x11_->releaseChildren(displayChild_);
        x11_->destroy(controlWindow_);  // takes the display child with it
        x11_.reset();
    }
    controlWindow_ = 0;
    displayChild_ = 0;
    windowAlive_ = false;
    // OnDestroy runs after the windows are gone, and for windowless controls as well, so the open
    // presentation is closed however the control was shown.
    OnDestroy();
}

HRESULT CSlideportCtrl::GetWindow(HWND* phwnd) {
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = controlWindow_;
    // A windowless or inactive control answers 0 with E_FAIL.
    return controlWindow_ != 0 ? S_OK : E_FAIL;
}

HRESULT CSlideportCtrl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT CSlideportCtrl::InPlaceDeactivate() {
    if (!windowAlive_) return S_OK;
    destroyWindow();
    // The site is told only after the windows are gone, and only when activation had an in-place
    // site. Emptying inPlaceSite_ keeps it from being told twice.
    if (ComPtr<IOleInPlaceSite> site = std::exchange(inPlaceSite_, nullptr)) {
        site->OnInPlaceDeactivate();
    }
    return S_OK;
}

HRESULT CSlideportCtrl::UIDeactivate() { return S_OK; }

HRESULT CSlideportCtrl::SetObjectRects(const RECT* lprcPosRect, const RECT*) {
    if (lprcPosRect == nullptr) return E_POINTER;
    const WindowRect position = toWindowRect(*lprcPosRect);
    // The extent follows the new position: a 200 by 100 pixel rectangle gives 5292 by 2646. As in
    // SetExtent, the extent is replaced, but dirty_ is not set.
    extent_ = {pixelsToHimetric(position.width()), pixelsToHimetric(position.height())};
    if (x11_) x11_->setBounds(controlWindow_, position);
    OnSize();
    return S_OK;
}

HRESULT CSlideportCtrl::ReactivateAndUndo() { return E_NOTIMPL; }

// Ambient properties are asked afresh by each LoadFile and InitControl, so a change needs no
// action here.
HRESULT CSlideportCtrl::OnAmbientPropertyChange(DISPID) { return S_OK; }

HRESULT CSlideportCtrl::FreezeEvents(BOOL) { return S_OK; }

// ---- property page ---------------------------------------------------------------------------

HRESULT CSlideportPropPage::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_SlideportPropPage;
    return S_OK;
}

}  // namespace pressmark::control
