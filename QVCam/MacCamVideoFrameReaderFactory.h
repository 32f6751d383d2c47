#ifndef QVCAM_MACCAMVIDEOFRAMEREADERFACTORY_H_
#define QVCAM_MACCAMVIDEOFRAMEREADERFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the camera picture reader, registered by one static instance under
// the name "VideoFrameReader_Cam_Mac".
class MacCamVideoFrameReaderFactory : public FacilityFactory {
 public:
  MacCamVideoFrameReaderFactory();
  ~MacCamVideoFrameReaderFactory() override;

  // A new, not yet initialised MacCamVideoFrameReader on the system's
  // cameras (as VideoFrameReader*, in a void*) for exactly that name, else
  // null. The caller owns it.
  void* Create(const std::string& name) override;
};

#endif  // QVCAM_MACCAMVIDEOFRAMEREADERFACTORY_H_
