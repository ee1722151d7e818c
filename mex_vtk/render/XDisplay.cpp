#include "XDisplay.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace kelvane::mexvtk {

namespace {

// The connection that keeps the server from resetting, and the display it
// goes to. Never closed: the process's end closes it.
struct Anchor {
  std::mutex mutex;
  Display* display = nullptr;
  std::string name;
};

Anchor& TheAnchor() {
  static Anchor* anchor = new Anchor;  // outlives static destruction: window threads may probe late
  return *anchor;
}

}  // namespace

void InitXThreads() {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

bool DisplayAvailable() {
  InitXThreads();
  const char* env = std::getenv("DISPLAY");
  const std::string name = env ? env : "";
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Anchor& anchor = TheAnchor();
  std::lock_guard<std::mutex> lock(anchor.mutex);
  if (anchor.display && anchor.name == name) {
    XCloseDisplay(display);  // not the last client: the anchor stays
    return true;
  }
  // The first display, or $DISPLAY now names another one: this connection
  // anchors it. A former anchor is left open (its server may still have
  // windows of ours).
  anchor.display = display;
  anchor.name = name;
  return true;
}

std::timed_mutex& RenderMutex() {
  static std::timed_mutex mutex;
  return mutex;
}

bool LockRender(std::unique_lock<std::timed_mutex>& lock, const std::function<bool()>& giveUp) {
  lock = std::unique_lock<std::timed_mutex>(RenderMutex(), std::defer_lock);
  while (!lock.try_lock_for(std::chrono::milliseconds(100)))
    if (giveUp && giveUp()) return false;
  return true;
}

}  // namespace kelvane::mexvtk
