#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOENCODERAACFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOENCODERAACFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the AAC sound encoder, registered by one static instance under the
// name "VideoStream_Encoder_Audio_AAC" only: it is chosen by name, never as
// the default of its type.
class AudioEncoderAACFactory : public FacilityFactory {
 public:
  AudioEncoderAACFactory();
  ~AudioEncoderAACFactory() override;

  // A new VSAudioEncoder (as void*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOENCODERAACFACTORY_H_
