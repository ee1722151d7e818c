#include "XDisplay.h"

#include <X11/Xlib.h>

namespace kelvane::mexvtk {

void InitXThreads() {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

bool DisplayAvailable() {
  InitXThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

std::mutex& RenderMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace kelvane::mexvtk
