#pragma once
// The automation objects of the presentation application: Application,
// Presentations, Presentation, SlideShowSettings, SlideShowWindow,
// SlideShowView and Slides. Each answers exactly the members the control
// calls; the work is done by the office core (slide_deck.h, slide_show.h).
// Failures become DISP_E_EXCEPTION whose description names the file and
// the reason.
#include "impress_types.h"
#include "office_pool.h"
#include "slide_deck.h"
#include "slide_show.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace pressmark::office {

// The module's one warm-office pool: it outlives applications so that the
// next one can take the office over (see office_pool.h).
OfficePool& officePool();

// A presentation file as the file system knows it: the same path, file and
// modification, so that a file replaced or changed since is not taken for it.
struct OpenedFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0, modifiedNanoseconds = 0;
    // Nothing when the file cannot be looked at (Open then says why).
    static std::optional<OpenedFile> of(const std::string& path);
    bool operator==(const OpenedFile&) const = default;
};

// What an application and every object it handed out share: the office
// session and the shows to end when the application quits.
struct ApplicationState {
    // The host's settings (Application.OfficeSettings), over the environment's.
    HostOfficeSettings hostSettings;
    // Started by the first call that needs the office, with the settings the
    // host put by then; empty before.
    std::shared_ptr<OfficeSession> session;
    std::vector<std::weak_ptr<SlideShow>> shows;
    // The presentation opened last: an Open of the same file, unchanged,
    // while it is still open answers it rather than loading the file again
    // (a host's LoadFile and Export name the same deck one after the other).
    std::weak_ptr<SlideDeck> lastDeck;
    std::optional<OpenedFile> lastFile;
    // Cancel on the application: the export in progress (and any later one)
    // stops between two slides.
    std::stop_source cancel;

    // The application's office session, started (or a warm office taken
    // over) on the first call. An office that cannot be started does not
    // fail here: its reason, in words, is raised by the session's first use.
    const std::shared_ptr<OfficeSession>& office();
    // Ends the shows' windows, closes every document and gives the office
    // back to the pool. Later calls on any object of this application fail.
    void quit();
    bool quitted = false;
};

// The application also answers ICancelMethodCalls, which a host calls from
// another thread to end an export that its own thread is blocked in.
class ImpressApplication final : public pf::DispatchObject<pf::IDispatch, pf::ICancelMethodCalls> {
public:
    // Starts (or takes over a warm) office; throws when it cannot.
    ImpressApplication();
    ~ImpressApplication() override;

    pf::HRESULT Cancel(pf::ULONG ulSeconds) override;
    pf::HRESULT TestCancel() override;

private:
    std::shared_ptr<ApplicationState> state_;
};

}  // namespace pressmark::office
