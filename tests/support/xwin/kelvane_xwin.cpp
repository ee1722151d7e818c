// A small X client for the tests of modules that open windows: finds a
// top-level window by its title, reads its pixels and asks it to close, as a
// user or a window manager would.
//
//   kelvane_xwin wait TITLE [SECONDS]     a viewable window has this title
//   kelvane_xwin gone TITLE [SECONDS]     no window has this title
//   kelvane_xwin frame TITLE [SECONDS]    the window shows a rendered frame: its
//                                         corner is background white, its centre not
//   kelvane_xwin count TITLE              prints how many windows have this title
//   kelvane_xwin capture TITLE FILE       its pixels to FILE (.bmp; else binary PPM)
//   kelvane_xwin close TITLE              sends it WM_DELETE_WINDOW
//
// Waiting commands poll until they succeed or SECONDS (default 10) pass.
// Exit status: 0 done, 1 not done (timed out, no such window), 2 bad usage or
// no display.
#include "BmpFile.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// Windows come and go while we look at them: their errors are expected.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::string TitleOf(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return {};
  std::string title(name);
  XFree(name);
  return title;
}

void Collect(Display* display, Window window, const std::string& title, std::vector<Window>& found) {
  if (TitleOf(display, window) == title) found.push_back(window);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) Collect(display, children[i], title, found);
  if (children) XFree(children);
}

std::vector<Window> WindowsTitled(Display* display, const std::string& title) {
  std::vector<Window> found;
  Collect(display, DefaultRootWindow(display), title, found);
  return found;
}

// The viewable window with this title that is highest in the stacking order
// (found last), or 0.
Window ViewableWindow(Display* display, const std::string& title) {
  Window best = 0;
  for (Window w : WindowsTitled(display, title)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable) best = w;
  }
  return best;
}

int Shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

struct Rgb {
  unsigned char r, g, b;
};

// The pixels of a rectangle of the window, row by row; empty when it cannot be read.
std::vector<Rgb> ReadPixels(Display* display, Window window, int x, int y, int width, int height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return {};
  ImagePtr image(XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           AllPlanes, ZPixmap));
  if (!image) return {};
  const unsigned long masks[3] = {a.visual->red_mask, a.visual->green_mask, a.visual->blue_mask};
  std::vector<Rgb> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(image.get(), i, j);
      unsigned char c[3];
      for (int k = 0; k < 3; ++k) {
        const unsigned long max = masks[k] >> Shift(masks[k]);
        const unsigned long v = (p & masks[k]) >> Shift(masks[k]);
        c[k] = static_cast<unsigned char>(max ? v * 255 / max : 0);
      }
      pixels.push_back({c[0], c[1], c[2]});
    }
  return pixels;
}

bool IsWhite(const Rgb& p) { return p.r == 255 && p.g == 255 && p.b == 255; }

bool ShowsFrame(Display* display, Window window) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a) || a.width < 8 || a.height < 8) return false;
  const std::vector<Rgb> corner = ReadPixels(display, window, 1, 1, 1, 1);
  if (corner.empty() || !IsWhite(corner[0])) return false;
  const int half = 10;
  const std::vector<Rgb> centre =
      ReadPixels(display, window, a.width / 2 - half, a.height / 2 - half, 2 * half + 1, 2 * half + 1);
  for (const Rgb& p : centre)
    if (!IsWhite(p)) return true;
  return false;
}

bool Capture(Display* display, Window window, const std::string& file) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return false;
  const std::vector<Rgb> pixels = ReadPixels(display, window, 0, 0, a.width, a.height);
  if (pixels.empty()) return false;
  kelvane::RgbRaster raster;
  raster.width = a.width;
  raster.height = a.height;
  for (const Rgb& p : pixels) raster.rgb.insert(raster.rgb.end(), {p.r, p.g, p.b});
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".bmp") == 0) {
    std::string error;
    if (kelvane::SaveBmp24(raster, file, &error)) return true;
    std::fprintf(stderr, "kelvane_xwin: %s\n", error.c_str());
    return false;
  }
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", raster.width, raster.height);
  const bool written = std::fwrite(raster.rgb.data(), 1, raster.rgb.size(), f) == raster.rgb.size();
  return std::fclose(f) == 0 && written;
}

bool SendClose(Display* display, Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return sent != 0;
}

template <class Test>
bool WaitFor(double seconds, Test test) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    if (test()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: kelvane_xwin wait|gone|frame TITLE [SECONDS]\n"
               "       kelvane_xwin count|close TITLE\n"
               "       kelvane_xwin capture TITLE FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1], title = argv[2];
  std::unique_ptr<Display, DisplayCloser> owned(XOpenDisplay(nullptr));
  if (!owned) {
    std::fprintf(stderr, "kelvane_xwin: cannot open the display\n");
    return 2;
  }
  Display* display = owned.get();
  XSetErrorHandler(IgnoreErrors);
  const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;

  if (command == "wait") return WaitFor(seconds, [&] { return ViewableWindow(display, title) != 0; }) ? 0 : 1;
  if (command == "gone") return WaitFor(seconds, [&] { return WindowsTitled(display, title).empty(); }) ? 0 : 1;
  if (command == "frame")
    return WaitFor(seconds, [&] {
             const Window w = ViewableWindow(display, title);
             return w && ShowsFrame(display, w);
           })
               ? 0
               : 1;
  if (command == "count") {
    std::printf("%zu\n", WindowsTitled(display, title).size());
    return 0;
  }
  const Window window = ViewableWindow(display, title);
  if (command == "close") return window && SendClose(display, window) ? 0 : 1;
  if (command == "capture" && argc == 4) return window && Capture(display, window, argv[3]) ? 0 : 1;
  return Usage();
}
