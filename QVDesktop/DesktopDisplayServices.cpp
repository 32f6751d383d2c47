/*
 * Keeps one shared pointer to the display services for the whole process, with a mutex taken
 * around each replacement and read. Get returns a copy.
 */
#include "QVDesktop/DesktopDisplayServices.h"

#include "platform/display/DisplayServices.h"

void DesktopDisplayServices::Install(std::shared_ptr<qvplatform::DisplayServices> services) {
  std::lock_guard<std::mutex> lock(Mutex());
  // The assignment drops the previous services while the mutex is held, so their destructor must
  // not call back into this class.
  Installed() = std::move(services);
}

void DesktopDisplayServices::Uninstall() { Install(nullptr); }

std::shared_ptr<qvplatform::DisplayServices> DesktopDisplayServices::Get() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Installed();
}

std::mutex& DesktopDisplayServices::Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<qvplatform::DisplayServices>& DesktopDisplayServices::Installed() {
  // Never destroyed: a mode put back at exit may still need the services.
  static auto* installed = new std::shared_ptr<qvplatform::DisplayServices>;
  return *installed;
}
