/*
 * Opens a connection to an X server and owns it until the object ends, when it is closed. Window
 * ids and the descriptor are read from Xlib's own record of the connection.
 */
#include "platform/display/X11Connection.h"

#include "base/LogMessage.h"

#include <X11/Xlib.h>

#include "platform/display/X11ErrorTrap.h"

namespace qvplatform {

std::unique_ptr<X11Connection> X11Connection::Open(const std::string& name) {
  X11ErrorTrap::Install();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) {
    LOG(LS_ERROR) << "Cannot open X display \"" << (name.empty() ? "$DISPLAY" : name) << "\"";
    return nullptr;
  }
  // Keeps the name Xlib really used, so an empty `name` becomes the value of $DISPLAY.
  return std::unique_ptr<X11Connection>(new X11Connection(display, DisplayString(display)));
}

X11Connection::~X11Connection() { XCloseDisplay(display_); }

unsigned long X11Connection::Root() const { return DefaultRootWindow(display_); }

int X11Connection::FileDescriptor() const { return ConnectionNumber(display_); }

}  // namespace qvplatform
