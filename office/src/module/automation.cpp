/*
 * Exposes slide decks to an automation host as a tree of dispatch objects: the application gives
 * Presentations, whose Open gives a Presentation, which gives Slides, SlideShowSettings and
 * exports, and Run starts a show whose window gives a view for stepping. Every object shares one
 * ApplicationState through shared_ptr. It holds the office session (started on first use), the
 * last opened file and deck, the running shows, and the stop source that Cancel trips for exports
 * in flight. Office settings must be put before anything starts the session, and Quit closes the
 * shows and hands the office process back to the process-wide pool.
 */
#include "automation.h"

#include <string>

#include "pressmark/platform/errors.h"

namespace pressmark::office {

using namespace pf;

namespace {

// A new object handed out as a VT_DISPATCH result.
template <class T, class... Args>
Variant dispatchResult(Args&&... args) {
    ComPtr<T> object = makeObject<T>(std::forward<Args>(args)...);
    return Variant(static_cast<IDispatch*>(object.get()));
}

// Every object's table is built from the Impress type information of its own interface, and its
// errors are reported as coming from kImpressSource.
DispatchTable tableFor(const IID& iid) { return DispatchTable(impressTypeInfo(iid), kImpressSource); }

class ImpressSlides final : public DispatchObject<IDispatch> {
public:
    explicit ImpressSlides(std::shared_ptr<SlideDeck> deck)
        : DispatchObject(tableFor(DIID_Slides)), deck_(std::move(deck)) {
        dispatchTable().on(kDispSlidesCount, [this](const DispArgs&, Variant& r) {
            // The count is narrowed to LONG, the four-byte integer the host reads back.
            r = Variant(static_cast<LONG>(deck_->slideCount()));
            return S_OK;
        });
    }

private:
    std::shared_ptr<SlideDeck> deck_;
};

class ImpressSlideShowView final : public DispatchObject<IDispatch> {
public:
    explicit ImpressSlideShowView(std::shared_ptr<SlideShow> show)
        : DispatchObject(tableFor(DIID_SlideShowView)), show_(std::move(show)) {
        dispatchTable()
            .on(kDispNext,
                [this](const DispArgs&, Variant&) {
                    show_->next();
                    return S_OK;
                })
            .on(kDispPrevious,
                [this](const DispArgs&, Variant&) {
                    show_->previous();
                    return S_OK;
                })
            .on(kDispCurrentShowPosition, [this](const DispArgs&, Variant& r) {
                r = Variant(static_cast<LONG>(show_->position()));
                return S_OK;
            });
    }

private:
    std::shared_ptr<SlideShow> show_;
};

class ImpressSlideShowWindow final : public DispatchObject<IDispatch> {
public:
    explicit ImpressSlideShowWindow(std::shared_ptr<SlideShow> show)
        : DispatchObject(tableFor(DIID_SlideShowWindow)), show_(std::move(show)) {
        dispatchTable().on(kDispView, [this](const DispArgs&, Variant& r) {
            // The position is read only so that a show whose application has quit fails here, at
            // the View call, before any view object is made for it.
            show_->position();  // fails once the application has quit
            r = dispatchResult<ImpressSlideShowView>(show_);
            return S_OK;
        });
    }

private:
    std::shared_ptr<SlideShow> show_;
};

class ImpressSlideShowSettings final : public DispatchObject<IDispatch> {
public:
    ImpressSlideShowSettings(std::shared_ptr<ApplicationState> state, std::shared_ptr<SlideDeck> deck)
        : DispatchObject(tableFor(DIID_SlideShowSettings)), state_(std::move(state)), deck_(std::move(deck)) {
        dispatchTable()
            .on(kDispShowType, INVOKE_PROPERTYGET,
                [this](const DispArgs&, Variant& r) {
                    // The value starts as kShowTypeSpeaker, and whatever was put is read back
                    // unchanged.
                    r = Variant(static_cast<LONG>(showType_));
                    return S_OK;
                })
            .on(kDispShowType, INVOKE_PROPERTYPUT,
                [this](const DispArgs& a, Variant&) {
                    // Every show type runs the same way here: one window with the
                    // current slide (the office has no speaker or kiosk views).
                    showType_ = a.i4(0);
                    return S_OK;
                })
            .on(kDispRun, [this](const DispArgs&, Variant& r) {
                // Each Run starts a new show over the same deck. The window object owns it, and
                // the state's list lets Quit close its window; shows that are gone are skipped
                // there.
                auto show = std::make_shared<SlideShow>(deck_);
                state_->shows.push_back(show);
                r = dispatchResult<ImpressSlideShowWindow>(show);
                return S_OK;
            });
    }

private:
    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<SlideDeck> deck_;
    LONG showType_ = kShowTypeSpeaker;
};

class ImpressPresentation final : public DispatchObject<IDispatch> {
public:
    ImpressPresentation(std::shared_ptr<ApplicationState> state, std::shared_ptr<SlideDeck> deck)
        : DispatchObject(tableFor(DIID_Presentation)), state_(std::move(state)), deck_(std::move(deck)) {
        dispatchTable()
            .on(kDispSlides,
                [this](const DispArgs&, Variant& r) {
                    // The office is required first, so the failure of this call names what was
                    // being done.
                    deck_->requireOffice("listing the slides");
                    r = dispatchResult<ImpressSlides>(deck_);
                    return S_OK;
                })
            .on(kDispSlideShowSettings,
                [this](const DispArgs&, Variant& r) {
                    deck_->requireOffice("reading the slide-show settings");
                    r = dispatchResult<ImpressSlideShowSettings>(state_, deck_);
                    return S_OK;
                })
            .on(kDispExport,
                [this](const DispArgs& a, Variant&) {
                    exportSlides(a);
                    return S_OK;
                })
            .on(kDispExportRange,
                [this](const DispArgs& a, Variant&) {
                    // Both ends are required arguments: a part that became
                    // the whole deck for want of one would write every
                    // slide once per part.
                    exportSlides(a, SlideRange{a.i4(4), a.i4(5)});
                    return S_OK;
                })
            .on(kDispClose, [this](const DispArgs&, Variant&) {
                deck_->close();
                return S_OK;
            });
    }

private:
    void exportSlides(const DispArgs& a, SlideRange range = {}) {
        // A missing size counts as 0. Only when both are 0 is the first slide's own size used; a
        // width or height given alone is passed on with the other as 0.
        int width = a.isMissing(2) ? 0 : a.i4(2);
        int height = a.isMissing(3) ? 0 : a.i4(3);
        if (width == 0 && height == 0) {
            // No size asked: the slide's own size at 72 pixels per inch.
            auto [w, h] = deck_->slideSize(0);
            // The size is taken as 2540 units per inch: a slide of 25400 by 19050 gives 720 by 540
            // pixels.
            width = static_cast<int>(w * 72 / 2540 + 0.5);
            height = static_cast<int>(h * 72 / 2540 + 0.5);
        }
        try {
            // Each export takes a token from the application's one stop source, so Cancel reaches
            // an export of any presentation opened through it.
            deck_->exportSlides(a.utf8(0), a.utf8(1), width, height, state_->cancel.get_token(), range);
        } catch (const OfficeStoppedError& stopped) {
            // A cancelled call answers as one: the host tells it from a failure.
            throw AutomationError(RPC_E_CALL_CANCELED, stopped.what(), kImpressSource);
        }
    }

    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<SlideDeck> deck_;
};

class ImpressPresentations final : public DispatchObject<IDispatch> {
public:
    explicit ImpressPresentations(std::shared_ptr<ApplicationState> state)
        : DispatchObject(tableFor(DIID_Presentations)), state_(std::move(state)) {
        dispatchTable().on(kDispOpen, [this](const DispArgs& a, Variant& r) {
            // Always hidden (a show has its own window, SlideShowSettings.Run)
            // and read-only (nothing is saved here): ReadOnly, Untitled and
            // WithWindow change nothing.
            const std::string path = a.utf8(0);
            const auto file = OpenedFile::of(path);
            // A path whose file has the same identity as the last one opened (device, inode, size
            // and modification time) gets the same deck back while that deck is still alive and
            // open. A changed file, another path, or a closed deck loads afresh.
            if (file && file == state_->lastFile) {
                if (auto open = state_->lastDeck.lock(); open && open->isOpen()) {
                    r = dispatchResult<ImpressPresentation>(state_, std::move(open));
                    return S_OK;
                }
            }
            auto deck = std::make_shared<SlideDeck>(state_->office(), path);
            // Only the latest file is remembered. The deck is held weakly, so the state never
            // keeps a closed presentation alive.
            state_->lastDeck = deck;
            state_->lastFile = file;
            r = dispatchResult<ImpressPresentation>(state_, std::move(deck));
            return S_OK;
        });
    }

private:
    std::shared_ptr<ApplicationState> state_;
};

}  // namespace

std::optional<OpenedFile> OpenedFile::of(const std::string& path) {
    struct stat st {};
    // A path that cannot be read gives no identity, so it never matches the last file and is
    // always loaded anew.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return OpenedFile{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

OfficePool& officePool() {
    // One pool per process, made on first use and shared by every application object.
    static OfficePool pool;
    return pool;
}

const std::shared_ptr<OfficeSession>& ApplicationState::office() {
    // The session is made once and kept even when its office failed to start, so later calls
    // repeat that failure instead of starting another office.
    if (session) return session;
    if (quitted) {
        // A session that never started: it fails every call, as one that
        // ended does.
        session = std::make_shared<OfficeSession>(std::unique_ptr<OfficeProcess>());
        return session;
    }
    try {
        session = std::make_shared<OfficeSession>(officePool().acquire(OfficeSettings::forHost(hostSettings)));
    } catch (const Error&) {
        // A start failure is kept inside the session and surfaces on the first call that needs the
        // office.
        session = std::make_shared<OfficeSession>(std::current_exception());
    }
    return session;
}

void ApplicationState::quit() {
    // The flag is set first, so nothing called while closing the shows can start a new session.
    quitted = true;
    for (auto& weak : shows)
        if (auto show = weak.lock()) show->closeWindow();
    shows.clear();
    // Only an active session's office goes back to the pool; a failed or never-started one has
    // nothing to return.
    if (session && session->active()) officePool().release(session->end());
}

ImpressApplication::ImpressApplication()
    : DispatchObject(tableFor(DIID_Application)), state_(std::make_shared<ApplicationState>()) {
    dispatchTable()
        .on(kDispPresentations,
            [this](const DispArgs&, Variant& r) {
                // Getting the collection starts the office, so a failed start is reported here
                // rather than on Open.
                state_->office()->require("", "listing the presentations");
                r = dispatchResult<ImpressPresentations>(state_);
                return S_OK;
            })
        .on(kDispOfficeSettings, INVOKE_PROPERTYPUT,
            [this](const DispArgs& a, Variant&) {
                // Walls and limits are fixed when an office starts.
                if (state_->session)
                    throw AutomationError(E_UNEXPECTED, "the office settings must be given before the office is used",
                                          kImpressSource);
                const std::string record = a.utf8(0);
                // The record is kept only when it parses; it is read when the session first
                // starts.
                const auto settings = parseHostOfficeSettings(record);
                if (!settings)
                    throw AutomationError(E_INVALIDARG, "the office settings are not a valid record: " + record,
                                          kImpressSource);
                state_->hostSettings = *settings;
                return S_OK;
            })
        .on(kDispQuit, [this](const DispArgs&, Variant&) {
            state_->quit();
            return S_OK;
        });
}

HRESULT ImpressApplication::Cancel(ULONG) {
    // Cancel only marks the stop; running exports notice it through their token, and TestCancel
    // reports it.
    state_->cancel.request_stop();
    return S_OK;
}

HRESULT ImpressApplication::TestCancel() { return state_->cancel.stop_requested() ? RPC_E_CALL_CANCELED : S_OK; }

ImpressApplication::~ImpressApplication() {
    try {
        // Releasing the application quits it, so its shows close and its office returns to the
        // pool.
        state_->quit();
    } catch (...) {
        // Nobody is waiting for a result here; the office is ended with the
        // pool at the latest.
    }
}

}  // namespace pressmark::office
