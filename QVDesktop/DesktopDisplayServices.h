#ifndef QVDESKTOP_DESKTOPDISPLAYSERVICES_H_
#define QVDESKTOP_DESKTOPDISPLAYSERVICES_H_

#include <memory>
#include <mutex>

namespace qvplatform {
class DisplayServices;
}

// The display services the desktop sources and the screen reader work on:
// the application installs the services of its own display, a test the
// display model. Sources and readers are made by name through the facility
// registry without arguments, so they take the services from here; with
// none installed they fail to initialise rather than guess a display.
//
// A source keeps the services alive for as long as it uses them (shared
// ownership), and so does a display mode that still has to be put back at
// process exit.
class DesktopDisplayServices {
 public:
  static void Install(std::shared_ptr<qvplatform::DisplayServices> services);
  static void Uninstall();
  // Null when none is installed.
  static std::shared_ptr<qvplatform::DisplayServices> Get();

 private:
  static std::mutex& Mutex();  // guards Installed()
  static std::shared_ptr<qvplatform::DisplayServices>& Installed();
};

#endif  // QVDESKTOP_DESKTOPDISPLAYSERVICES_H_
