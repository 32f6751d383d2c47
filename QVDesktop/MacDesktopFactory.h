#ifndef QVDESKTOP_MACDESKTOPFACTORY_H_
#define QVDESKTOP_MACDESKTOPFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the desktop source "Desktop_Mac", the default of
// FacilityType_PlatformDesktop, on the installed display services
// (DesktopDisplayServices). One static instance registers it at start-up.
class MacDesktopFactory : public FacilityFactory {
 public:
  static constexpr const char* kName = "Desktop_Mac";

  MacDesktopFactory();
  ~MacDesktopFactory() override;

  // A new DesktopMac (as Desktop*, in a void*) for "Desktop_Mac", else null.
  void* Create(const std::string& name) override;
};

#endif  // QVDESKTOP_MACDESKTOPFACTORY_H_
