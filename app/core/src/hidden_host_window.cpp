#include "hidden_host_window.h"

#include <X11/Xlib.h>

namespace pressmark {

std::unique_ptr<THiddenHostWindow> THiddenHostWindow::open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    const int screen = DefaultScreen(display);
    // The control's size on a host; never mapped, so nothing inside it is
    // ever viewable. Override-redirect keeps window managers out of it.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 100, 50, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XSync(display, False);
    return std::unique_ptr<THiddenHostWindow>(new THiddenHostWindow(display, window));
}

THiddenHostWindow::~THiddenHostWindow() {
    auto* display = static_cast<Display*>(display_);
    XDestroyWindow(display, window_);
    XCloseDisplay(display);
}

}  // namespace pressmark
