// What every VTK window of the extensions needs from X before it opens, and
// the lock their set-up shares.
#pragma once

#include <mutex>

namespace kelvane::mexvtk {

// The text a module raises when no window can be opened.
inline constexpr const char* kNoDisplayText =
    "Cannot open the X display: a window needs one (is DISPLAY set?)";

// Makes Xlib safe to use from several threads (XInitThreads), once, before
// the first window; later calls do nothing.
void InitXThreads();

// True when the display named by $DISPLAY can be opened (it is closed again
// at once). VTK ends the process when it cannot open one, so every window is
// preceded by this probe.
bool DisplayAvailable();

// Held around a window's set-up, first render and teardown: VTK's X
// interactor keeps process-wide state, and loading GL functions is global.
std::mutex& RenderMutex();

}  // namespace kelvane::mexvtk
