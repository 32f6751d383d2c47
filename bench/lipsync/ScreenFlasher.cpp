#include "bench/lipsync/ScreenFlasher.h"

#include <X11/Xlib.h>

#include "bench/lipsync/WallClockMapping.h"

namespace lipsync {

namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }
GC AsGc(void* gc) { return static_cast<GC>(gc); }

}  // namespace

ScreenFlasher::~ScreenFlasher() {
  if (m_pDisplay == nullptr) return;
  XFreeGC(AsDisplay(m_pDisplay), AsGc(m_pGc));
  XCloseDisplay(AsDisplay(m_pDisplay));
}

bool ScreenFlasher::Open(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  m_pDisplay = connection;
  const int screen = DefaultScreen(connection);
  m_Root = RootWindow(connection, screen);
  m_Width = DisplayWidth(connection, screen);
  m_Height = DisplayHeight(connection, screen);
  m_pGc = XCreateGC(connection, m_Root, 0, nullptr);
  return true;
}

int64_t ScreenFlasher::Paint(int level) {
  Display* display = AsDisplay(m_pDisplay);
  const unsigned long grey = static_cast<unsigned long>(level) * 0x010101u;
  XSetForeground(display, AsGc(m_pGc), grey);
  XFillRectangle(display, m_Root, AsGc(m_pGc), 0, 0, static_cast<unsigned>(m_Width),
                 static_cast<unsigned>(m_Height));
  // A grab is one request of its own, so once this returns every later grab
  // sees the whole screen in the new grey.
  XSync(display, False);
  return MonotonicUs();
}

}  // namespace lipsync
