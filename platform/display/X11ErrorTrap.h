// Catches the X protocol errors of the requests made while it lives, on this
// thread, instead of Xlib's default of ending the process.
#pragma once

struct _XDisplay;

namespace qvplatform {

class X11ErrorTrap {
 public:
  // Makes the process's Xlib error handler the trap's (once; idempotent).
  static void Install();

  explicit X11ErrorTrap(_XDisplay* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server to handle every request so far; the first error's
  // code, 0 when there was none.
  int Sync();

 private:
  _XDisplay* display_;
  X11ErrorTrap* outer_;
};

}  // namespace qvplatform
