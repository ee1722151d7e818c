// What every VTK window of the extensions needs from X before it opens, and
// the lock their set-up shares.
#pragma once

#include <functional>
#include <mutex>

namespace kelvane::mexvtk {

// The text a module raises when no window can be opened.
inline constexpr const char* kNoDisplayText =
    "Cannot open the X display: a window needs one (is DISPLAY set?)";

// Makes Xlib safe to use from several threads (XInitThreads), once, before
// the first window; later calls do nothing.
void InitXThreads();

// True when the display named by $DISPLAY can be opened. VTK ends the process
// when it cannot open one, so every window is preceded by this probe.
//
// The first display opened stays connected for the rest of the process,
// across `clear` of a module too (the modules stay mapped): an X server that
// resets when its last client leaves (xvfb-run's, a display manager's)
// refuses or drops the connections made while it resets, so a probe that
// closed the last connection, or a window closing last, would make the next
// window fail now and then.
bool DisplayAvailable();

// Held around a window's set-up, first render and teardown: VTK's X
// interactor keeps process-wide state, and loading GL functions is global.
std::timed_mutex& RenderMutex();

// Takes RenderMutex(), asking `giveUp` every tenth of a second while another
// window holds it; false (lock not taken) once `giveUp` returns true.
bool LockRender(std::unique_lock<std::timed_mutex>& lock, const std::function<bool()>& giveUp);

}  // namespace kelvane::mexvtk
