#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOENCODERX264FACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOENCODERX264FACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the H.264 encoder stage, registered by one static instance under
// facility type 10 and the name "VideoStream_Encoder_Video_x264".
class VideoEncoderx264Factory : public FacilityFactory {
 public:
  VideoEncoderx264Factory();
  ~VideoEncoderx264Factory() override;

  // A new VSVideoEncoder (as void*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOENCODERX264FACTORY_H_
