#pragma once
// A window that is never shown, for programs without a window of their own
// that host the slide-show control: the control makes its window and display
// child inside it, and so the show it adopts stays out of sight.
#include <cstdint>
#include <memory>

namespace pressmark {

class THiddenHostWindow {
public:
    // Nothing when no X display can be opened (the control then runs
    // windowless, and so does the office's show).
    static std::unique_ptr<THiddenHostWindow> open();
    ~THiddenHostWindow();
    THiddenHostWindow(const THiddenHostWindow&) = delete;
    THiddenHostWindow& operator=(const THiddenHostWindow&) = delete;

    // The X11 window id.
    std::uintptr_t window() const noexcept { return window_; }

private:
    THiddenHostWindow(void* display, std::uintptr_t window) : display_(display), window_(window) {}
    void* display_;  // Display*; the window lives as long as this connection
    std::uintptr_t window_;
};

}  // namespace pressmark
