/*
 * Shows the control's About window. It first looks up the host's PressmarkShowAboutBox in the
 * running program and lets it show the box. Only when there is no such function, or it answers
 * other than 1, does the control open an X display itself. It then creates one fixed-size window
 * centred on the default screen and redraws its text and OK button on each final Expose. It loops
 * on XNextEvent until a closing click or key, the window manager's close request or the window's
 * destruction, and the unique_ptr closes the display on every way out.
 */
#include "about_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "pressmark/platform/errors.h"

namespace pressmark::control {

namespace {

// Both draw and closesTheWindow work out the button's place from these sizes, so the drawn button
// and the clickable area stay in step only while both keep using them.
constexpr int kWidth = 360;
constexpr int kHeight = 130;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// getline drops the newline, so a trailing newline adds no empty line, and an empty text gives no
// lines at all, leaving only the button drawn.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void draw(Display* d, Window w, GC gc, const std::vector<std::string>& lines) {
    XClearWindow(d, w);
    // Baselines start at 28 and step 18 pixels, and the button's top is at 130 - 26 - 12 = 92:
    // baselines 28, 46, 64 and 82 lie above it, while a fifth line at 100 would fall on the
    // button.
    int y = 28;
    for (const std::string& line : lines) {
        XDrawString(d, w, gc, 20, y, line.c_str(), static_cast<int>(line.size()));
        y += 18;
    }
    const int bx = (kWidth - kButtonWidth) / 2;
    const int by = kHeight - kButtonHeight - 12;
    XDrawRectangle(d, w, gc, bx, by, kButtonWidth, kButtonHeight);
    XDrawString(d, w, gc, bx + kButtonWidth / 2 - 8, by + 17, "OK", 2);
    XFlush(d);
}

bool closesTheWindow(Display* d, const XEvent& event, Atom deleteWindow) {
    switch (event.type) {
        case ButtonRelease: {
            // The same arithmetic as draw: bx = (360 - 80) / 2 = 140 and by = 92, so a release
            // inside x 140 to 219 and y 92 to 117 closes the window.
            const int bx = (kWidth - kButtonWidth) / 2;
            const int by = kHeight - kButtonHeight - 12;
            return event.xbutton.x >= bx && event.xbutton.x < bx + kButtonWidth && event.xbutton.y >= by &&
                   event.xbutton.y < by + kButtonHeight;
        }
        case KeyPress: {
            XKeyEvent key = event.xkey;
            const KeySym sym = XLookupKeysym(&key, 0);
            return sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space;
        }
        // Only the WM_DELETE_WINDOW protocol is registered on this window, so a client message
        // carrying that atom is the window manager's close request.
        case ClientMessage: return static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
        default: (void)d; return false;
    }
}

}  // namespace

void showAboutBox(const std::string& title, const std::string& text) {
    // RTLD_DEFAULT searches everything already loaded into the process, so the host's function is
    // found without the control linking against the host.
    if (auto host = reinterpret_cast<HostAboutBoxFunction>(dlsym(RTLD_DEFAULT, kHostAboutBoxSymbol))) {
        if (host(title.c_str(), text.c_str()) == 1) return;
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        throw platform::AutomationError(platform::E_FAIL,
                                        std::string("The Slideport About box cannot be shown: ") +
                                            (name == nullptr || *name == '\0'
                                                 ? "there is no display (DISPLAY is not set)."
                                                 : "the display \"" + std::string(name) + "\" cannot be opened."),
                                        "Slideport");
    }
    Display* d = display.get();
    const int screen = DefaultScreen(d);
    const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), (DisplayWidth(d, screen) - kWidth) / 2,
                                         (DisplayHeight(d, screen) - kHeight) / 2, kWidth, kHeight, 1,
                                         BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, title.c_str());
    XClassHint hint{const_cast<char*>("slideportAbout"), const_cast<char*>("Slideport")};
    XSetClassHint(d, w, &hint);
    // A fixed size, as a message box has.
    XSizeHints* size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize;
    size->min_width = size->max_width = kWidth;
    size->min_height = size->max_height = kHeight;
    XSetWMNormalHints(d, w, size);
    XFree(size);
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapRaised(d, w);
    const GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, BlackPixel(d, screen));
    const std::vector<std::string> lines = linesOf(text);
    for (;;) {
        XEvent event;
        XNextEvent(d, &event);
        // Expose events come in batches, and count 0 marks the last one, so the whole window is
        // painted once per exposure instead of once per damaged rectangle.
        if (event.type == Expose && event.xexpose.count == 0) draw(d, w, gc, lines);
        if (event.type == DestroyNotify) break;
        if (closesTheWindow(d, event, deleteWindow)) break;
    }
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    // XSync waits until the server has handled the destroy before the unique_ptr closes the
    // display.
    XSync(d, False);
}

}  // namespace pressmark::control
