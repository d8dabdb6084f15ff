#pragma once
// TSlideport: the program's host of the Slideport control. It creates the
// control by its class identifier, hands it its stored state, activates it in
// place on a host window (windowless when there is none) and calls the four
// members the conversion needs through _DSlideport by DISPID.
//
// Apartment rule: create and call a TSlideport on one thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pressmark/app/slide_exporter.h"
#include "pressmark/control/slideport_ids.h"
#include "pressmark/office/host_settings.h"
#include "pressmark/base/errors.h"
#include "pressmark/platform/com_ptr.h"
#include "pressmark/platform/interfaces.h"

namespace pressmark {

// How one member of _DSlideport is called: its DISPID (the control's own
// numbering, control::SlideportDispId), the result type (VT_EMPTY for none)
// and the argument types in order. All are methods.
struct TSlideportCall {
    const char* Name;
    platform::DISPID Dispid;
    platform::VARTYPE Result;
    std::array<platform::VARTYPE, 7> Arguments;
    std::size_t ArgumentCount;
};

inline constexpr TSlideportCall SlideportExportCall{"Export",
                                                    control::dispidExport,
                                                    platform::VT_BOOL,
                                                    {platform::VT_BSTR, platform::VT_BSTR, platform::VT_BSTR,
                                                     platform::VT_I2, platform::VT_I2},
                                                    5};
inline constexpr TSlideportCall SlideportExportRangeCall{"ExportRange",
                                                         control::dispidExportRange,
                                                         platform::VT_BOOL,
                                                         {platform::VT_BSTR, platform::VT_BSTR, platform::VT_BSTR,
                                                          platform::VT_I2, platform::VT_I2, platform::VT_I2,
                                                          platform::VT_I2},
                                                         7};
inline constexpr TSlideportCall SlideportInitControlCall{
    "InitControl", control::dispidInitControl, platform::VT_BOOL, {}, 0};
inline constexpr TSlideportCall SlideportLoadFileCall{
    "LoadFile", control::dispidLoadFile, platform::VT_BOOL, {platform::VT_BSTR}, 1};
inline constexpr TSlideportCall SlideportGetSlideCountCall{
    "GetSlideCount", control::dispidGetSlideCount, platform::VT_I2, {}, 0};
inline constexpr TSlideportCall SlideportQuitCall{"Quit", control::dispidQuit, platform::VT_EMPTY, {}, 0};

// The state stored with the host for a control of 100 x 50 pixels: version
// 1.0, extent 2646 x 1323 HIMETRIC, no stock properties (little-endian).
inline constexpr std::array<std::byte, 16> SlideportStoredState{std::byte{0x00}, std::byte{0x00}, std::byte{0x01},
                                                                std::byte{0x00}, std::byte{0x56}, std::byte{0x0A},
                                                                std::byte{0x00}, std::byte{0x00}, std::byte{0x2B},
                                                                std::byte{0x05}, std::byte{0x00}, std::byte{0x00},
                                                                std::byte{0x00}, std::byte{0x00}, std::byte{0x00},
                                                                std::byte{0x00}};

// A failed call of the control: what the control (or the application it
// drives) said went wrong, and where.
class TSlideportError : public Error {
public:
    TSlideportError(std::string member, platform::HRESULT hr, std::string description, std::string source,
                    std::string helpFile = {}, std::uint32_t helpContext = 0);
    platform::HRESULT hresult() const noexcept { return hr_; }
    const std::string& member() const noexcept { return member_; }
    const std::string& description() const noexcept { return description_; }
    const std::string& source() const noexcept { return source_; }
    const std::string& helpFile() const noexcept { return helpFile_; }
    std::uint32_t helpContext() const noexcept { return helpContext_; }

private:
    std::string member_;
    platform::HRESULT hr_;
    std::string description_, source_, helpFile_;
    std::uint32_t helpContext_;
};

class TSlideport final : public ISlideExporter {
public:
    // Creates the control at once; a class that is not registered or not
    // creatable throws platform::AutomationError (REGDB_E_CLASSNOTREG, ...).
    // `hostWindow` is the X11 window the control is activated on (0: none,
    // windowless); `storedState` is handed to IPersistStreamInit::Load (empty:
    // InitNew).
    explicit TSlideport(platform::HWND hostWindow = 0, std::span<const std::byte> storedState = SlideportStoredState);
    ~TSlideport() override;
    TSlideport(const TSlideport&) = delete;
    TSlideport& operator=(const TSlideport&) = delete;

    bool InitControl() override;
    bool LoadFile(const std::string& strPPTFile) override;
    bool Export(const std::string& strInputPPTFile, const std::string& strOutputDir, const std::string& strOutputType,
                std::int16_t iWidth, std::int16_t iHeight) override;
    bool ExportRange(const std::string& strInputPPTFile, const std::string& strOutputDir,
                     const std::string& strOutputType, std::int16_t iWidth, std::int16_t iHeight, std::int16_t first,
                     std::int16_t last) override;
    bool SplitsSlides() const noexcept override { return true; }
    void Quit() override;
    std::int16_t GetSlideCount() override;
    // Through the control's ICancelMethodCalls, asked for when the control
    // was created; nothing when the control has none.
    void CancelCalls() noexcept override;

    // Whether the control's LoadFile starts the slide show (the container's
    // ambient property, read by the control): a batch that only counts
    // slides and exports says false. Before the first call.
    void SetSlideShowOnLoad(bool show) noexcept { slideShowOnLoad_ = show; }
    // The settings of the offices this control's application starts (the
    // container's ambient property, which the control hands on): the link
    // policy and limits of this run, as values. Before the first call.
    void SetOfficeSettings(const office::HostOfficeSettings& settings) {
        officeSettings_ = office::formatHostOfficeSettings(settings);
    }

    // The control object (for tests and for hosts that need more of it).
    const platform::ComPtr<platform::IUnknown>& Control() const noexcept { return control_; }

private:
    class TSite;
    // The dispinterface, activating the control on first use.
    platform::IDispatch* DSlideport();
    void Activate();
    void Deactivate() noexcept;
    platform::Variant Invoke(const TSlideportCall& call, std::span<const platform::Variant> arguments);

    platform::HWND hostWindow_;
    std::vector<std::byte> storedState_;
    platform::ComPtr<platform::IUnknown> control_;
    platform::ComPtr<TSite> site_;
    platform::ComPtr<platform::IDispatch> dispatch_;
    platform::ComPtr<platform::ICancelMethodCalls> cancel_;
    bool active_ = false;
    bool slideShowOnLoad_ = true;
    std::string officeSettings_;  // a record; empty for the application's own settings
};

// A TSlideport for programs without a window of their own: on an X display
// it is activated on a hidden window of its own, so that the slide show it
// adopts is never seen; without a display it is windowless.
// Its offices take `settings` (what it leaves out, from the environment).
std::unique_ptr<ISlideExporter> MakeSlideport(const office::HostOfficeSettings& settings = {});
// A TSlideport activated on `hostWindow`, a window of the caller's that it
// keeps hidden (the desktop program's 100 x 50 control area).
std::unique_ptr<ISlideExporter> MakeSlideport(platform::HWND hostWindow,
                                              const office::HostOfficeSettings& settings = {});

// Throws an Error that names the module and how to register it when the
// slide-show control or the presentation application is not registered
// where this process looks; a batch checks this once before any deck.
void RequireRegisteredModules();

}  // namespace pressmark
