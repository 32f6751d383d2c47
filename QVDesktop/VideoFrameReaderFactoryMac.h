#ifndef QVDESKTOP_VIDEOFRAMEREADERFACTORYMAC_H_
#define QVDESKTOP_VIDEOFRAMEREADERFACTORYMAC_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the screen reader "VideoFrameReader_Desktop_CoreGraphic" (by name
// only), not yet initialised. One static instance registers it at start-up.
class VideoFrameReaderFactoryMac : public FacilityFactory {
 public:
  static constexpr const char* kName = "VideoFrameReader_Desktop_CoreGraphic";

  VideoFrameReaderFactoryMac();
  ~VideoFrameReaderFactoryMac() override;

  // A new VideoFrameReaderCG (as VideoFrameReader*, in a void*), else null.
  void* Create(const std::string& name) override;
};

#endif  // QVDESKTOP_VIDEOFRAMEREADERFACTORYMAC_H_
