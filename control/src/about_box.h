// The control's About window. A host that draws its own windows with a toolkit can show it in
// its own style: the control calls the host's function PressmarkShowAboutBox when the host
// program exports one (the desktop program does, with Qt). Otherwise the control opens a
// plain X window of its own and waits until the user closes it.
#pragma once

#include <string>

namespace pressmark::control {

// What the host may export (extern "C", from the program itself): shows the About window
// modally and answers 1, or answers 0 when it cannot, and the control shows its own.
using HostAboutBoxFunction = int (*)(const char* title, const char* text);
inline constexpr const char* kHostAboutBoxSymbol = "PressmarkShowAboutBox";

// Returns when the window is closed. Throws AutomationError when there is no display to show
// it on.
void showAboutBox(const std::string& title, const std::string& text);

}  // namespace pressmark::control
