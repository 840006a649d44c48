// A user at the keyboard: keys pressed as the window system gives them, to
// the window at the front (its shortcuts first, then the control with the
// focus, or the open menu), and an event loop a key is to end.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform::ui {
class Window;
}

namespace uitest {

// Brings the window to the front and makes it the active one, as a click on
// it would; false when the window system never made it active.
bool bringToFront(QWidget* window);
bool bringToFront(platform::ui::Window& window);

// Presses each key of `keys` in turn, written as key sequences are
// ("Ctrl+M, Tab, Ctrl+Shift+Tab, F10"), on the window that has the keyboard.
// Shift+Tab comes as Backtab, as from the window system. Returns what went
// otherwise (a key not understood, no window to take it), empty when none.
std::string pressKeys(const std::string& keys);

// Presses the keys, then closes the menu they opened and gives its name
// (its object name), or what went otherwise.
std::string menuOpenedBy(const std::string& keys);

// The widget with the keyboard focus, or null.
QWidget* focused();

// Runs the program's event loop and does `act` in it; true when the loop
// then ended by itself, false when a few seconds passed first.
bool endsTheEventLoop(const std::function<void()>& act);

} // namespace uitest
