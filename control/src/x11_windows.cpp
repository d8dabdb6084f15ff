/*
 * Wraps the X11 window operations of a session around one Xlib connection that the session opens
 * in open() and closes in its destructor, together with a busy cursor created on first use. Every
 * public method that talks to the server first builds an ErrorTrap. The trap holds a process-wide
 * mutex, flushes earlier requests, and routes protocol errors into g_trappedError instead of
 * Xlib's default handler. It puts the previous handler back when it leaves scope. Helpers that
 * read WM_CLASS and walk the window tree free the Xlib memory they get. topLevelsByClass combines
 * them to look one frame level below the root.
 */
#include "x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace pressmark::control {

namespace {

// Xlib reports protocol errors through one process-wide handler whose default ends the
// process. Windows of other processes may vanish between two of our requests, so every
// request runs inside a trap that records the error instead. The recorded code has to live
// outside the trap object because the handler is a plain C callback.
int g_trappedError = 0;

// Returns 0, which Xlib ignores. Only the last error code is kept, so a later error overwrites an
// earlier one.
int recordError(Display*, XErrorEvent* event) {
    g_trappedError = event->error_code;
    return 0;
}

// Several controls may work at once, each on its own thread with its own connection: one trap
// at a time, or two threads would swap the handler under each other (and one could restore the
// default handler while the other still expects its errors recorded).
std::mutex g_trapMutex;

// The order of steps matters. The first XSync delivers errors of requests sent before the trap to
// the previous handler, so they are not counted here. Only then is the code cleared and
// recordError installed. In the destructor the XSync comes before the handler is restored, so
// errors of requests made inside the trap still reach recordError.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : lock_(g_trapMutex), display_(display) {
        XSync(display_, False);
        g_trappedError = 0;
        previous_ = XSetErrorHandler(&recordError);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Once set, the recorded code is never cleared while the trap lives. A later failed() call on
    // the same trap therefore stays true even if the newer requests succeeded.
    bool failed() {
        XSync(display_, False);
        return g_trappedError != 0;
    }

private:
    // Declared first, so the mutex is taken before the handler is swapped. It is released only
    // after the destructor body has restored the previous handler.
    std::lock_guard<std::mutex> lock_;
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

// Case-sensitive match against either the class or the instance name of WM_CLASS. For instance
// "viewer" and class "Viewer", both "viewer" and "Viewer" match but "VIEWER" does not. A window
// without WM_CLASS never matches.
bool classMatches(Display* display, Window window, std::string_view className) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return false;
    const bool match = (hint.res_class != nullptr && className == hint.res_class) ||
                       (hint.res_name != nullptr && className == hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (hint.res_name != nullptr) XFree(hint.res_name);
    return match;
}

// Owns the array that XQueryTree allocates and frees it once. It is non-copyable so two copies
// cannot free the same array.
struct ChildList {
    Window* windows = nullptr;
    unsigned int count = 0;
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList() {
        if (windows != nullptr) XFree(windows);
    }
};

// The root and parent ids are discarded. On failure the list keeps its empty default. On success
// the children come in stacking order, bottom-most first.
bool queryChildren(Display* display, Window window, ChildList& list) {
    Window root = 0;
    Window parent = 0;
    return XQueryTree(display, window, &root, &parent, &list.windows, &list.count) != 0;
}

}  // namespace

// XOpenDisplay(nullptr) uses the DISPLAY environment variable. The constructor is private, so the
// object is made with new here rather than make_unique.
std::unique_ptr<X11Session> X11Session::open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<X11Session>(new X11Session(display));
}

X11Session::X11Session(Display* display) : display_(display) {}

// The cursor is freed before the connection closes, because its id means nothing after that.
X11Session::~X11Session() {
    if (watchCursor_ != 0) XFreeCursor(display_, watchCursor_);
    XCloseDisplay(display_);
}

// X rejects zero sizes, so width and height are raised to at least 1. For example, left 10 and
// right 10 give a width of 0, which becomes 1. The first failed() call catches a bad parent before
// mapping. After a failed map, the new window is destroyed so no unmapped child is left behind.
NativeWindow X11Session::createChild(NativeWindow parent, const WindowRect& rect) {
    if (parent == 0) return 0;
    ErrorTrap trap(display_);
    const int screen = DefaultScreen(display_);
    const Window window = XCreateSimpleWindow(display_, parent, rect.left, rect.top,
                                              static_cast<unsigned>(std::max(rect.width(), 1)),
                                              static_cast<unsigned>(std::max(rect.height(), 1)), 0,
                                              BlackPixel(display_, screen), WhitePixel(display_, screen));
    // The window id is allocated on the client side even when the server rejects the request, so
    // only the trap tells whether it exists.
    if (trap.failed()) return 0;
    XMapWindow(display_, window);
    if (trap.failed()) {
        XDestroyWindow(display_, window);
        return 0;
    }
    return window;
}

void X11Session::destroy(NativeWindow window) {
    if (window == 0) return;
    ErrorTrap trap(display_);
    XDestroyWindow(display_, window);
}

void X11Session::setVisible(NativeWindow window, bool visible) {
    if (window == 0) return;
    ErrorTrap trap(display_);
    if (visible) {
        XMapWindow(display_, window);
    } else {
        XUnmapWindow(display_, window);
    }
}

// Each child goes to the root at (0, 0). The trap is never checked, so a child that vanishes or
// refuses does not stop the others from being moved.
void X11Session::releaseChildren(NativeWindow window) {
    if (window == 0) return;
    ErrorTrap trap(display_);
    ChildList children;
    if (!queryChildren(display_, window, children)) return;
    for (unsigned int i = 0; i < children.count; ++i) {
        XReparentWindow(display_, children.windows[i], DefaultRootWindow(display_), 0, 0);
    }
}

// The same minimum size of 1 as in createChild.
void X11Session::setBounds(NativeWindow window, const WindowRect& rect) {
    if (window == 0) return;
    ErrorTrap trap(display_);
    XMoveResizeWindow(display_, window, rect.left, rect.top, static_cast<unsigned>(std::max(rect.width(), 1)),
                      static_cast<unsigned>(std::max(rect.height(), 1)));
}

void X11Session::lowerToBottom(NativeWindow window) {
    if (window == 0) return;
    ErrorTrap trap(display_);
    XLowerWindow(display_, window);
}

// Both checks are needed. A vanished window makes XGetWindowAttributes return 0 and also records
// an error. Either case gives an all-zero rect.
WindowRect X11Session::clientRect(NativeWindow window) {
    if (window == 0) return {};
    ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || trap.failed()) return {};
    return {0, 0, attributes.width, attributes.height};
}

// Searches only one level below each top-level window. A top-level window that matches is not
// searched further. Results follow the root's stacking order, with the matching children of a
// frame placed where the frame stands.
std::vector<NativeWindow> X11Session::topLevelsByClass(std::string_view className) {
    ErrorTrap trap(display_);
    std::vector<NativeWindow> found;
    ChildList topLevels;
    if (!queryChildren(display_, DefaultRootWindow(display_), topLevels)) return found;
    for (unsigned int i = 0; i < topLevels.count; ++i) {
        const Window candidate = topLevels.windows[i];
        if (classMatches(display_, candidate, className)) {
            found.push_back(candidate);
            continue;
        }
        // Under a window manager the application's window sits inside a frame window that
        // carries no class of its own.
        ChildList framed;
        if (!queryChildren(display_, candidate, framed)) continue;
        for (unsigned int j = 0; j < framed.count; ++j) {
            if (classMatches(display_, framed.windows[j], className)) found.push_back(framed.windows[j]);
        }
    }
    return found;
}

// gethostname gets one byte less than the buffer, so the zeroed last byte always ends the string
// even when the name is cut short. The host name must equal WM_CLIENT_MACHINE exactly.
bool X11Session::madeByThisProcess(NativeWindow window) {
    if (window == 0) return false;
    ErrorTrap trap(display_);
    // A process id means something only on the machine that made the window.
    XTextProperty machine{};
    if (XGetWMClientMachine(display_, window, &machine) == 0) return false;
    std::array<char, 256> host{};
    const bool sameMachine = machine.value != nullptr && ::gethostname(host.data(), host.size() - 1) == 0 &&
                             std::string_view(reinterpret_cast<const char*>(machine.value)) == host.data();
    if (machine.value != nullptr) XFree(machine.value);
    if (!sameMachine) return false;

    // Passing False creates the atom if the server does not know it yet, so the lookup itself
    // cannot fail for a missing name.
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit unit from offset 0 without deleting the property. A property of another
    // type, format or length leaves ours false.
    const int status = XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                          &remaining, &data);
    bool ours = false;
    if (status == Success && data != nullptr && type == XA_CARDINAL && format == 32 && items == 1) {
        // Xlib hands 32-bit properties back as longs.
        ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == ::getpid();
    }
    if (data != nullptr) XFree(data);
    return ours;
}

// XMapRaised maps the window on top of its new siblings. XClearArea with a zero width and height
// covers the whole window, and True makes the server send Expose so the owner repaints.
void X11Session::reparentInto(NativeWindow window, NativeWindow parent, int width, int height) {
    if (window == 0 || parent == 0) return;
    ErrorTrap trap(display_);
    XReparentWindow(display_, window, parent, 0, 0);
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)));
    XMapRaised(display_, window);
    XClearArea(display_, window, 0, 0, 0, 0, True);
}

// The watch cursor is created once per session and shared by every window. It is freed only in the
// destructor.
void X11Session::showBusyCursor(NativeWindow window) {
    if (window == 0) return;
    ErrorTrap trap(display_);
    if (watchCursor_ == 0) watchCursor_ = XCreateFontCursor(display_, XC_watch);
    XDefineCursor(display_, window, watchCursor_);
}

// With no cursor of its own, the window again shows its parent's cursor.
void X11Session::restoreCursor(NativeWindow window) {
    if (window == 0) return;
    ErrorTrap trap(display_);
    XUndefineCursor(display_, window);
}

}  // namespace pressmark::control
