#ifndef QVCAM_QVCAMFACTORY_H_
#define QVCAM_QVCAMFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the camera-kind features: "QV_Feature_Cam" (the default of
// facility type 1) and "QV_Feature_PushCam" (by name only, so creating
// by type always gives the camera feature). Each feature is given the name
// it was made by and type 1. One static instance registers at start-up.
class QVCamFactory : public FacilityFactory {
 public:
  QVCamFactory();
  ~QVCamFactory() override;
  // The feature as QVPlayerFeature* in a void*; null for other names.
  void* Create(const std::string& name) override;
};

#endif  // QVCAM_QVCAMFACTORY_H_
