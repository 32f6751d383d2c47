/*
 * Shows a set of pictures on an X root window at a steady rate until a signal ends it. All
 * pictures are uploaded first, so the timed loop sends only small copy requests. The ready file is
 * made after the server has finished the first copy, which lets another process wait for it. The
 * signal handler just sets a flag; the loop sees it between copies and the X resources are then
 * released in the normal way.
 */
#include "bench/pipeline/ScreenPainter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <vector>

#include "bench/pipeline/FramePool.h"

namespace qvbench {

namespace {

// A handler may interrupt the loop anywhere, so it only sets a flag of the type that signals
// allow.
volatile sig_atomic_t g_EndPainting = 0;

void OnTerminate(int) { g_EndPainting = 1; }

// Carries into the seconds, as `clock_nanosleep` rejects a nanosecond part of 1000000000 or more.
void AddNanoseconds(timespec* at, long nanoseconds) {
  at->tv_nsec += nanoseconds;
  while (at->tv_nsec >= 1000000000L) {
    at->tv_nsec -= 1000000000L;
    ++at->tv_sec;
  }
}

}  // namespace

int RunPainter(const std::string& displayName, int rate, int pictures, const std::string& readyPath) {
  signal(SIGTERM, OnTerminate);
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) {
    std::fprintf(stderr, "painter: cannot open %s\n", displayName.c_str());
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  const int depth = DefaultDepth(display, screen);
  const FramePool pool(width, height, pictures);
  const GC gc = XCreateGC(display, root, 0, nullptr);
  std::vector<Pixmap> pixmaps;
  for (int i = 0; i < pool.Count(); ++i) {
    const Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        static_cast<unsigned>(depth));
    // The image borrows the pool's memory without copying it, at four bytes a pixel with no
    // padding between rows. The cast is needed because Xlib takes a non-const pointer; `XPutImage`
    // only reads from it.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(depth), ZPixmap, 0,
                                 const_cast<char*>(reinterpret_cast<const char*>(pool.Frame(i))),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    image->data = nullptr;  // the pool's, not X's to free
    XDestroyImage(image);
    pixmaps.push_back(pixmap);
  }
  XCopyArea(display, pixmaps[0], root, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0);
  // Waits until the server has done the copy; without it the ready file could appear before the
  // picture.
  XSync(display, False);
  if (FILE* ready = std::fopen(readyPath.c_str(), "w")) std::fclose(ready);

  // A rate of zero or less falls back to 60, which gives 16666666 ns.
  const long interval = 1000000000L / (rate > 0 ? rate : 60);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  // Starts at 1 because picture 0 is already on the screen; the modulo then goes round the
  // pixmaps.
  for (unsigned long tick = 1; !g_EndPainting; ++tick) {
    // Each deadline is counted from the last deadline, not from the present time, so time spent
    // copying doesn't add up to a slower rate.
    AddNanoseconds(&next, interval);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    XCopyArea(display, pixmaps[tick % pixmaps.size()], root, gc, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height), 0, 0);
    // One copy at a time: the painter never runs ahead of the server.
    XSync(display, False);
  }
  for (Pixmap pixmap : pixmaps) XFreePixmap(display, pixmap);
  XFreeGC(display, gc);
  XCloseDisplay(display);
  return 0;
}

}  // namespace qvbench
