// The control's operations on the presentation application. Each one checks its preconditions
// first and answers false, 0 or nothing when they are not met, without calling the
// application; a failing call into the application ends the operation with an
// ApplicationFailure, which the dispatch layer hands to the host as an automation exception.
#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "application_calls.h"
#include "pressmark/office/contract.h"
#include "pressmark/platform/bstr.h"
#include "pressmark/platform/creation.h"
#include "slideport_ctrl.h"

namespace pressmark::control {

using namespace pressmark::platform;

namespace {

// The application's members the control calls, at the DISPIDs of the application's contract.
constexpr ApplicationMember kApplicationPresentations{"Application.Presentations", office::kDispPresentations,
                                                      DISPATCH_PROPERTYGET};
constexpr ApplicationMember kPresentationsOpen{"Presentations.Open", office::kDispOpen, DISPATCH_METHOD};
constexpr ApplicationMember kPresentationSlideShowSettings{"Presentation.SlideShowSettings",
                                                           office::kDispSlideShowSettings, DISPATCH_PROPERTYGET};
constexpr ApplicationMember kSlideShowSettingsShowType{"SlideShowSettings.ShowType", office::kDispShowType,
                                                       DISPATCH_PROPERTYPUT};
constexpr ApplicationMember kSlideShowSettingsRun{"SlideShowSettings.Run", office::kDispRun, DISPATCH_METHOD};
constexpr ApplicationMember kSlideShowWindowView{"SlideShowWindow.View", office::kDispView, DISPATCH_PROPERTYGET};
constexpr ApplicationMember kSlideShowViewNext{"SlideShowView.Next", office::kDispNext, DISPATCH_METHOD};
constexpr ApplicationMember kSlideShowViewPrevious{"SlideShowView.Previous", office::kDispPrevious, DISPATCH_METHOD};
constexpr ApplicationMember kSlideShowViewCurrentShowPosition{"SlideShowView.CurrentShowPosition",
                                                              office::kDispCurrentShowPosition, DISPATCH_PROPERTYGET};
constexpr ApplicationMember kPresentationSlides{"Presentation.Slides", office::kDispSlides, DISPATCH_PROPERTYGET};
constexpr ApplicationMember kSlidesCount{"Slides.Count", office::kDispSlidesCount, DISPATCH_PROPERTYGET};
constexpr ApplicationMember kPresentationExport{"Presentation.Export", office::kDispExport, DISPATCH_METHOD};
constexpr ApplicationMember kPresentationExportRange{"Presentation.ExportRange", office::kDispExportRange,
                                                     DISPATCH_METHOD};
constexpr ApplicationMember kPresentationClose{"Presentation.Close", office::kDispClose, DISPATCH_METHOD};
constexpr ApplicationMember kApplicationQuit{"Application.Quit", office::kDispQuit, DISPATCH_METHOD};
constexpr ApplicationMember kApplicationOfficeSettings{"Application.OfficeSettings", office::kDispOfficeSettings,
                                                       DISPATCH_PROPERTYPUT};

constexpr std::string_view kSlideShowWindowClass = "screenClass";

// Only the last three characters count, compared exactly: the application decides what it can
// open, the control only keeps obviously foreign files away from the slide show.
bool hasPresentationSuffix(std::string_view name) {
    const std::string_view tail = name.size() > 3 ? name.substr(name.size() - 3) : name;
    constexpr std::array<std::string_view, 4> accepted{"ppt", "pps", "PPT", "PPS"};
    for (std::string_view suffix : accepted) {
        if (tail == suffix) return true;
    }
    return false;
}

// Other programs and other controls of this process may show slides on the same display. The
// show that appeared while Run ran is this control's, one made by this process before one made
// elsewhere; when Run made none that can be told apart, the first show there is taken, as an
// application whose show window existed before asks.
NativeWindow chooseSlideShowWindow(const std::vector<NativeWindow>& before, const std::vector<NativeWindow>& after,
                                   const std::function<bool(NativeWindow)>& madeHere) {
    std::vector<NativeWindow> appeared;
    for (NativeWindow window : after) {
        if (std::find(before.begin(), before.end(), window) == before.end()) appeared.push_back(window);
    }
    for (NativeWindow window : appeared) {
        if (madeHere(window)) return window;
    }
    if (!appeared.empty()) return appeared.front();
    return after.empty() ? 0 : after.front();
}

std::mutex& showAdoptionMutex() {
    static std::mutex adoption;
    return adoption;
}

// Presentations.Open(name, ReadOnly 0, Untitled 0, WithWindow 0).
ComPtr<IDispatch> openPresentation(IDispatch* presentations, const std::string& name) {
    return getApplicationObject(presentations, kPresentationsOpen,
                                {Variant(name), Variant(LONG{0}), Variant(LONG{0}), Variant(LONG{0})});
}

// Finds the application's class, creates it (any kind of server; a platform that refuses the
// remote kind as an invalid argument gets one more try without it), makes sure it runs, and
// keeps its IDispatch. Any failure answers nothing.
ComPtr<IDispatch> startApplication() {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(office::kControlApplicationProgId, &clsid))) return {};
    ComPtr<IUnknown> unknown;
    constexpr DWORD kAnyServer = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    HRESULT hr = CoCreateInstance(clsid, nullptr, kAnyServer, IID_IUnknown, unknown.putVoid());
    if (hr == E_INVALIDARG) {
        hr = CoCreateInstance(clsid, nullptr, kAnyServer & ~CLSCTX_REMOTE_SERVER, IID_IUnknown, unknown.putVoid());
    }
    if (FAILED(hr) || !unknown) return {};
    if (FAILED(OleRun(unknown.get()))) return {};
    return unknown.query<IDispatch>();
}

// The wait cursor over the control's window while the application exports; restored on every
// way out.
class BusyCursor {
public:
    BusyCursor(X11Session* session, NativeWindow window) : session_(session), window_(window) {
        if (session_ != nullptr) session_->showBusyCursor(window_);
    }
    ~BusyCursor() {
        if (session_ != nullptr) session_->restoreCursor(window_);
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    X11Session* session_;
    NativeWindow window_;
};

}  // namespace

bool CSlideportCtrl::InitControl() {
    if (application_) return true;
    try {
        application_ = startApplication();
    } catch (...) {
        // Starting the application never raises: failure is the result false.
        application_.reset();
    }
    if (!application_) return false;
    // The host's settings reach the application before its first office.
    // One it refuses (a host's malformed record) is raised with its reason.
    if (const std::string settings = officeSettings(); !settings.empty()) {
        try {
            callApplication(application_.get(), kApplicationOfficeSettings, {Variant(settings)});
        } catch (...) {
            application_.reset();
            throw;
        }
    }
    return true;
}

bool CSlideportCtrl::LoadFile(const std::string& strPPTFile) {
    if (!application_ || strPPTFile.empty() || !hasPresentationSuffix(strPPTFile)) return false;
    presentations_ = getApplicationObject(application_.get(), kApplicationPresentations);
    presentation_ = openPresentation(presentations_.get(), strPPTFile);
    slideShowWindow_.reset();
    if (!slideShowOnLoad()) return true;
    slideShowSettings_ = getApplicationObject(presentation_.get(), kPresentationSlideShowSettings);
    callApplication(slideShowSettings_.get(), kSlideShowSettingsShowType, {Variant(office::kShowTypeSpeaker)});
    // One control of this process at a time between looking at the shows already there and
    // moving its own into its window: otherwise two controls starting shows at once both see
    // two new windows and may take the same one.
    const std::lock_guard adopting(showAdoptionMutex());
    const std::vector<NativeWindow> before = slideShowWindowsOnDisplay();
    slideShowWindow_ = getApplicationObject(slideShowSettings_.get(), kSlideShowSettingsRun);
    showSlideShowInDisplayChild(before);
    return true;
}

std::vector<NativeWindow> CSlideportCtrl::slideShowWindowsOnDisplay() {
    // Without a display (or before the control has its window) there is nothing to find or to
    // move into; the show still runs in the application.
    if (!x11_ || displayChild_ == 0) return {};
    return x11_->topLevelsByClass(kSlideShowWindowClass);
}

void CSlideportCtrl::showSlideShowInDisplayChild(const std::vector<NativeWindow>& before) {
    if (!x11_ || displayChild_ == 0) return;
    const WindowRect client = x11_->clientRect(displayChild_);
    const NativeWindow show = chooseSlideShowWindow(before, x11_->topLevelsByClass(kSlideShowWindowClass),
                                                    [this](NativeWindow window) {
                                                        return x11_->madeByThisProcess(window);
                                                    });
    if (show == 0) return;
    x11_->reparentInto(show, displayChild_, client.width(), client.height());
}

bool CSlideportCtrl::Export(const std::string& strInputPPTFile, const std::string& strOutputDir,
                            const std::string& strOutputType, std::int16_t iWidth, std::int16_t iHeight) {
    if (!application_ || strInputPPTFile.empty()) return false;
    presentations_ = getApplicationObject(application_.get(), kApplicationPresentations);
    presentation_ = openPresentation(presentations_.get(), strInputPPTFile);
    BusyCursor busy(x11_.get(), controlWindow_);
    cancellable([&] {
        callApplication(presentation_.get(), kPresentationExport,
                        {Variant(strOutputDir), Variant(strOutputType), Variant(LONG{iWidth}), Variant(LONG{iHeight})});
    });
    return true;
}

bool CSlideportCtrl::ExportRange(const std::string& strInputPPTFile, const std::string& strOutputDir,
                                 const std::string& strOutputType, std::int16_t iWidth, std::int16_t iHeight,
                                 std::int16_t iFirstSlide, std::int16_t iLastSlide) {
    if (!application_ || strInputPPTFile.empty()) return false;
    presentations_ = getApplicationObject(application_.get(), kApplicationPresentations);
    presentation_ = openPresentation(presentations_.get(), strInputPPTFile);
    BusyCursor busy(x11_.get(), controlWindow_);
    cancellable([&] {
        callApplication(presentation_.get(), kPresentationExportRange,
                        {Variant(strOutputDir), Variant(strOutputType), Variant(LONG{iWidth}), Variant(LONG{iHeight}),
                         Variant(LONG{iFirstSlide}), Variant(LONG{iLastSlide})});
    });
    return true;
}

template <class Call>
void CSlideportCtrl::cancellable(Call call) {
    // The application's own cancel object, asked for on this thread; Cancel reaches it from
    // the host's other thread only between the two locked blocks, while `target` holds it.
    const ComPtr<ICancelMethodCalls> target = application_.query<ICancelMethodCalls>();
    {
        const std::lock_guard lock(cancelMutex_);
        cancelTarget_ = target.get();
        if (cancelTarget_ != nullptr && cancelled_) cancelTarget_->Cancel(0);
    }
    struct Unregister {
        CSlideportCtrl& control;
        ~Unregister() {
            const std::lock_guard lock(control.cancelMutex_);
            control.cancelTarget_ = nullptr;
        }
    } unregister{*this};
    call();
}

HRESULT CSlideportCtrl::Cancel(ULONG ulSeconds) {
    const std::lock_guard lock(cancelMutex_);
    cancelled_ = true;
    if (cancelTarget_ != nullptr) cancelTarget_->Cancel(ulSeconds);
    return S_OK;
}

HRESULT CSlideportCtrl::TestCancel() { return cancelled_ ? RPC_E_CALL_CANCELED : S_OK; }

void CSlideportCtrl::Next() {
    if (!application_ || !slideShowWindow_) return;
    slideShowView_ = getApplicationObject(slideShowWindow_.get(), kSlideShowWindowView);
    if (slideShowView_) callApplication(slideShowView_.get(), kSlideShowViewNext);
}

void CSlideportCtrl::Previous() {
    if (!application_ || !slideShowWindow_) return;
    slideShowView_ = getApplicationObject(slideShowWindow_.get(), kSlideShowWindowView);
    if (slideShowView_) callApplication(slideShowView_.get(), kSlideShowViewPrevious);
}

std::int16_t CSlideportCtrl::GetCurrentSlideNo() {
    if (!application_ || !slideShowWindow_) return 0;
    slideShowView_ = getApplicationObject(slideShowWindow_.get(), kSlideShowWindowView);
    // A window without a view has no position to report.
    if (!slideShowView_) return 0;
    return static_cast<std::int16_t>(getApplicationLong(slideShowView_.get(), kSlideShowViewCurrentShowPosition));
}

std::int16_t CSlideportCtrl::GetSlideCount() {
    if (!application_ || !presentation_) return 0;
    slides_ = getApplicationObject(presentation_.get(), kPresentationSlides);
    if (!slides_) return 0;
    return static_cast<std::int16_t>(getApplicationLong(slides_.get(), kSlidesCount));
}

void CSlideportCtrl::Quit() {
    if (!application_) return;
    // A failing Close ends here, before the application is told to quit, so that the host can
    // still reach the application that holds the presentation.
    if (presentation_) callApplication(presentation_.get(), kPresentationClose);
    callApplication(application_.get(), kApplicationQuit);
    application_.reset();
}

void CSlideportCtrl::OnDestroy() {
    if (!application_ || !presentation_) return;
    // Nobody waits for a result while the window goes away; the application keeps its own
    // account of a presentation it could not close.
    try {
        callApplication(presentation_.get(), kPresentationClose);
    } catch (const ApplicationFailure&) {
    }
}

}  // namespace pressmark::control
