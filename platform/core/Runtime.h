// Process-wide services of the application runtime: the tick counter, the
// hand-over to the event loop, and the beep and message-box seams that the
// window layer fills in and that tests record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Sixtieths of a second since the program started.
int64_t ticks();

// Hands control to the event loop. Cheap enough to call once per pixel: it
// only reads the clock, and runs the installed pump at most every ~10 ms.
void yieldToEventLoop();
// The same hand-over `times` times in a row, as one call: after a hand-over
// that did not pump, the ones right behind it would not either, so the clock
// is read only until one of them does not pump.
void yieldToEventLoop(int32_t times);

// The window layer installs the real pump; without one the yield is a clock check.
void setEventPump(std::function<void()> pump);
// Interval between two pumps, in microseconds (tests shorten it).
void setPumpInterval(int64_t micros);

// The processor cores this process may run on (its affinity), at least 1.
int usableCores();

void beep();
void setBeepHook(std::function<void()> hook);

// A plain message box with an OK button.
void messageBox(const std::string& text);
void setMessageBoxHook(std::function<void(const std::string&)> hook);
// The same for a failure or a refusal: the warning icon where a window layer
// shows it; with no warning hook set, it goes to the message box's.
void warningBox(const std::string& text);
void setWarningBoxHook(std::function<void(const std::string&)> hook);
// The same with a smaller informative text under the message. Without a
// hook of its own it goes to the plain one, the message alone.
void messageBox(const std::string& text, const std::string& informative);
void setInformativeMessageBoxHook(std::function<void(const std::string&, const std::string&)> hook);
// A warning with an informative text; without a hook of its own it goes to
// the plain warning, the message alone.
void warningBox(const std::string& text, const std::string& informative);
void setInformativeWarningBoxHook(std::function<void(const std::string&, const std::string&)> hook);

} // namespace platform
