#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOENCODERCELTFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOENCODERCELTFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the CELT sound encoder, registered by one static instance under
// facility type 6 and the name "VideoStream_Encoder_Audio_Celt".
class AudioEncoderCeltFactory : public FacilityFactory {
 public:
  AudioEncoderCeltFactory();
  ~AudioEncoderCeltFactory() override;

  // A new VSAudioEncoder (as void*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOENCODERCELTFACTORY_H_
