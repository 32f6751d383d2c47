#ifndef QVCAM_MACCAMFACTORY_H_
#define QVCAM_MACCAMFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the camera source "Cam_Mac", the default of
// FacilityType_PlatformCamera. One static instance registers it at start-up
// and unregisters it at exit.
class MacCamFactory : public FacilityFactory {
 public:
  static constexpr const char* kName = "Cam_Mac";

  MacCamFactory();
  ~MacCamFactory() override;

  // A new CamMac (as Cam*, in a void*) for "Cam_Mac", else null.
  void* Create(const std::string& name) override;
};

#endif  // QVCAM_MACCAMFACTORY_H_
