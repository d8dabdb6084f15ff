// The control's windows on a real X server (a private Xvfb): its window inside the host's
// window, the display child window, and the slide-show window moved into that child.
#include "slideport_fixture.h"
#include "pressmark/testsupport/private_display.h"

// After GoogleTest: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pressmark::control::testing {
namespace {

using namespace pressmark::platform;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

struct Geometry {
    int x, y;
    unsigned width, height;
    bool operator==(const Geometry&) const = default;
};

class X11Test : public SlideportFixture {
protected:
    static void SetUpTestSuite() { server_ = new pressmark::testing::PrivateDisplay(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_->name().empty()) GTEST_SKIP() << "Xvfb is not available";
        ::setenv("DISPLAY", server_->name().c_str(), 1);
        x_.reset(XOpenDisplay(server_->name().c_str()));
        ASSERT_TRUE(x_);
        SlideportFixture::SetUp();
        host_ = makeTopLevel(nullptr, 640, 480);
    }
    void TearDown() override {
        if (!x_) return;
        SlideportFixture::TearDown();
        x_.reset();
        ::unsetenv("DISPLAY");
    }

    Window makeTopLevel(const char* wmClass, unsigned width, unsigned height) {
        Display* d = x_.get();
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0);
        if (wmClass != nullptr) {
            XClassHint hint{const_cast<char*>("soffice"), const_cast<char*>(wmClass)};
            XSetClassHint(d, w, &hint);
        }
        XMapWindow(d, w);
        XSync(d, False);
        return w;
    }

    // A show window that names process `pid` on this machine as its maker (none for 0).
    Window makeShowMadeBy(long pid) {
        const Window w = makeTopLevel("screenClass", 800, 600);
        if (pid != 0) {
            Display* d = x_.get();
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            char* hostName = host;
            XTextProperty machine{};
            XStringListToTextProperty(&hostName, 1, &machine);
            XSetWMClientMachine(d, w, &machine);
            XFree(machine.value);
            const unsigned long value = static_cast<unsigned long>(pid);
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&value), 1);
            XSync(d, False);
        }
        return w;
    }

    Window parentOf(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(x_.get(), w, &root, &parent, &children, &count);
        if (children != nullptr) XFree(children);
        return parent;
    }
    std::vector<Window> childrenOf(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(x_.get(), w, &root, &parent, &children, &count);
        std::vector<Window> out(children, children + count);
        if (children != nullptr) XFree(children);
        return out;
    }
    Geometry geometryOf(Window w) {
        XSync(x_.get(), False);
        XWindowAttributes a{};
        XGetWindowAttributes(x_.get(), w, &a);
        return {a.x, a.y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)};
    }

    // Activates the control in the host window at (10, 20), 100 x 50 pixels.
    HWND activate() {
        ComPtr<IOleObject> object = control_.query<IOleObject>();
        const RECT position{10, 20, 110, 70};
        EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, 0, host_, &position), S_OK);
        HWND window = 0;
        EXPECT_EQ(control_.query<IOleInPlaceObject>()->GetWindow(&window), S_OK);
        return window;
    }

    static pressmark::testing::PrivateDisplay* server_;
    std::unique_ptr<Display, DisplayCloser> x_;
    Window host_ = 0;
};

pressmark::testing::PrivateDisplay* X11Test::server_ = nullptr;

TEST_F(X11Test, ControlWindowAndDisplayChildFollowTheHost) {
    const HWND window = activate();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(parentOf(window), host_);
    EXPECT_EQ(geometryOf(window), (Geometry{10, 20, 100, 50}));
    const std::vector<Window> children = childrenOf(window);
    ASSERT_EQ(children.size(), 1u) << "exactly the display child window";
    EXPECT_EQ(geometryOf(children[0]), (Geometry{0, 0, 100, 50})) << "fitted to the client area";

    const RECT larger{0, 0, 300, 200};
    ASSERT_EQ(control_.query<IOleInPlaceObject>()->SetObjectRects(&larger, &larger), S_OK);
    EXPECT_EQ(geometryOf(window), (Geometry{0, 0, 300, 200}));
    EXPECT_EQ(geometryOf(children[0]), (Geometry{0, 0, 300, 200}));

    ASSERT_EQ(control_.query<IOleInPlaceObject>()->InPlaceDeactivate(), S_OK);
    XSync(x_.get(), False);
    EXPECT_TRUE(childrenOf(host_).empty()) << "the control's window is gone";
}

TEST_F(X11Test, LoadFileMovesTheSlideShowWindowIntoTheDisplayChild) {
    const Window unrelated = makeTopLevel("otherClass", 50, 50);
    const Window show = makeTopLevel("screenClass", 800, 600);
    const HWND window = activate();
    const std::vector<Window> children = childrenOf(window);
    ASSERT_EQ(children.size(), 1u);
    const Window displayChild = children[0];

    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    ASSERT_EQ(ok(dispidLoadFile, {bstr("talk.ppt")}).boolVal, VARIANT_TRUE);
    EXPECT_EQ(parentOf(show), displayChild);
    EXPECT_EQ(geometryOf(show), (Geometry{0, 0, 100, 50}));
    EXPECT_EQ(parentOf(unrelated), DefaultRootWindow(x_.get()));

    // Sizing the control resizes the display child, not the show inside it.
    const RECT larger{0, 0, 300, 200};
    ASSERT_EQ(control_.query<IOleInPlaceObject>()->SetObjectRects(&larger, &larger), S_OK);
    EXPECT_EQ(geometryOf(displayChild), (Geometry{0, 0, 300, 200}));
    EXPECT_EQ(geometryOf(show), (Geometry{0, 0, 100, 50}));

    // The window goes: the application's show window survives it, the presentation is closed.
    takeLog();
    ASSERT_EQ(control_.query<IOleInPlaceObject>()->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(parentOf(show), DefaultRootWindow(x_.get()));
    EXPECT_EQ(takeLog(), std::vector<std::string>{"Presentation#1.2039 method()"});
}

// Shows of other programs, or of other controls of this process, may be on the display when the
// application starts this control's show: the control takes the one that appeared during Run,
// one that names this process as its maker before one made elsewhere.
TEST_F(X11Test, LoadFileTakesTheShowThatItsRunStartedNotAnotherProgramsShow) {
    struct Case {
        const char* name;
        std::vector<long> madeDuringRun;  // the makers' process ids; 0: no _NET_WM_PID at all
        std::size_t adopted;              // index into madeDuringRun
    };
    const long self = static_cast<long>(::getpid());
    const std::vector<Case> cases{
        {"one new show, unlabelled", {0}, 0},
        {"another process's new show first, then ours", {1, self}, 1},
        {"ours first, then another process's", {self, 1}, 0},
    };
    const Window displayChild = childrenOf(activate()).at(0);
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Window olderShow = makeTopLevel("screenClass", 800, 600);
        std::vector<Window> made;
        log_->onRun = [&] {
            for (long pid : c.madeDuringRun) made.push_back(makeShowMadeBy(pid));
        };
        ASSERT_EQ(ok(dispidLoadFile, {bstr("talk.ppt")}).boolVal, VARIANT_TRUE);
        log_->onRun = nullptr;

        ASSERT_EQ(made.size(), c.madeDuringRun.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(parentOf(made[i]), i == c.adopted ? displayChild : DefaultRootWindow(x_.get())) << "show " << i;
        }
        EXPECT_EQ(parentOf(olderShow), DefaultRootWindow(x_.get()));
        for (Window w : made) XDestroyWindow(x_.get(), w);
        XDestroyWindow(x_.get(), olderShow);
        XSync(x_.get(), False);
    }
}

TEST_F(X11Test, LoadFileWithoutSlideShowWindowStillSucceeds) {
    activate();
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    EXPECT_EQ(ok(dispidLoadFile, {bstr("talk.ppt")}).boolVal, VARIANT_TRUE);
}

// AboutBox shows a window naming the control and its version and answers when the user closes
// it; without a display it answers an automation error that says so.
TEST_F(X11Test, AboutBoxShowsAWindowUntilItIsClosedAndNeedsADisplay) {
    CallResult answer;
    std::thread caller([&] { answer = call(dispidAboutBox); });
    Display* d = x_.get();
    Window about = 0;
    for (int i = 0; i < 200 && about == 0; ++i) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
        for (unsigned c = 0; c < count; ++c) {
            char* name = nullptr;
            if (XFetchName(d, children[c], &name) && name != nullptr) {
                if (std::string(name) == "About Slideport") about = children[c];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        if (about == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(about, 0u) << "no window titled \"About Slideport\"";
    // The window manager's close, as a title-bar button sends it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = about;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, about, False, NoEventMask, &close);
    XSync(d, False);
    caller.join();
    EXPECT_EQ(answer.hr, S_OK) << answer.description;

    ::unsetenv("DISPLAY");
    const CallResult headless = call(dispidAboutBox);
    EXPECT_EQ(headless.hr, DISP_E_EXCEPTION);
    EXPECT_NE(headless.description.find("no display"), std::string::npos) << headless.description;
}

// Cancel may come from another thread at any time; the control hands it to the
// application's cancel object during the call, and to every later Export at its start.
TEST_F(X11Test, ACancelReachesTheApplicationWhenTheNextExportStarts) {
    ComPtr<ICancelMethodCalls> cancel = control_.query<ICancelMethodCalls>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->TestCancel(), S_OK);
    ASSERT_EQ(ok(dispidInitControl).boolVal, VARIANT_TRUE);
    takeLog();
    EXPECT_EQ(cancel->Cancel(0), S_OK);
    EXPECT_EQ(cancel->TestCancel(), RPC_E_CALL_CANCELED);
    EXPECT_TRUE(takeLog().empty()) << "no call runs: nothing to hand on yet";
    ok(dispidExport, {bstr("talk.ppt"), bstr("/out/"), bstr("BMP"), Variant(SHORT{800}), Variant(SHORT{600})});
    const std::vector<std::string> log = takeLog();
    const auto cancelled = std::find(log.begin(), log.end(), "cancel Application#1");
    const auto exported = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find(".2038 method(") != std::string::npos;
    });
    ASSERT_NE(cancelled, log.end()) << "the application was not told";
    ASSERT_NE(exported, log.end());
    EXPECT_LT(cancelled, exported) << "told before its export runs";
}

TEST_F(X11Test, HostWindowOfAnotherDisplayFailsActivation) {
    ComPtr<IOleObject> object = control_.query<IOleObject>();
    const RECT position{0, 0, 100, 50};
    EXPECT_TRUE(FAILED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, 0, 0x7FFFFF0, &position)));
    HWND window = 0;
    EXPECT_TRUE(FAILED(control_.query<IOleInPlaceObject>()->GetWindow(&window)));
}

}  // namespace
}  // namespace pressmark::control::testing
