#include "platform/display/X11ErrorTrap.h"

#include <mutex>

#include "base/LogMessage.h"

#include <X11/Xlib.h>

namespace qvplatform {
namespace {

// Errors are reported on the thread that reads them, which is the thread
// that made the requests: each connection is used by one thread at a time.
thread_local X11ErrorTrap* activeTrap = nullptr;
thread_local int trappedError = 0;

int HandleXError(Display*, XErrorEvent* event) {
  if (activeTrap) {
    if (trappedError == 0) trappedError = event->error_code;
  } else {
    LOG(LS_WARNING) << "Unexpected X error " << int(event->error_code) << " of request "
                    << int(event->request_code) << "." << int(event->minor_code);
  }
  return 0;
}

}  // namespace

void X11ErrorTrap::Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(HandleXError);
  });
}

X11ErrorTrap::X11ErrorTrap(_XDisplay* display) : display_(display), outer_(activeTrap) {
  XSync(display_, False);  // errors of earlier requests are not ours
  activeTrap = this;
  trappedError = 0;
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  activeTrap = outer_;
}

int X11ErrorTrap::Sync() {
  XSync(display_, False);
  return trappedError;
}

}  // namespace qvplatform
