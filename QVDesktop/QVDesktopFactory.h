#ifndef QVDESKTOP_QVDESKTOPFACTORY_H_
#define QVDESKTOP_QVDESKTOPFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the desktop-kind features: "QV_Feature_Desktop" (the default of
// facility type 0) and "QV_Feature_PushDesktop" (by name only, so creating
// by type always gives the desktop feature). Each feature is given the name
// it was made by and type 0. One static instance registers at start-up.
class QVDesktopFactory : public FacilityFactory {
 public:
  QVDesktopFactory();
  ~QVDesktopFactory() override;
  // The feature as QVPlayerFeature* in a void*; null for other names.
  void* Create(const std::string& name) override;
};

#endif  // QVDESKTOP_QVDESKTOPFACTORY_H_
