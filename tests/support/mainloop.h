#pragma once

namespace platform {
class Form;
}

// For tests that close windows and run the program's main loop.
namespace mainloop {

// The close box: the window system asks the window to close.
void closeBox(platform::Form& form);

// Leftover checks of earlier tests run here, outside the main loop, where they do nothing.
void settle();

// Runs the main loop; its result, or `timeoutCode` when it is still running after `ms`.
int runMainLoop(int ms, int timeoutCode);

// The result runMainLoop is given here when the loop did not end by itself.
constexpr int stillRunning = 7;

} // namespace mainloop
