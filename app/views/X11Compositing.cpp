// X11 headers only: their macros break Qt's.
#include "app/views/X11Compositing.h"

#include <X11/Xlib.h>

#include <string>

bool X11CompositingActive(void* display) {
  Display* x = static_cast<Display*>(display);
  if (!x) return false;
  // A compositing manager owns this selection while it runs.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x));
  const Atom selection = XInternAtom(x, name.c_str(), False);
  return selection != None && XGetSelectionOwner(x, selection) != None;
}
