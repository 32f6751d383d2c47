#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADERFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADERFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the sound reader stage, registered by one static instance under
// facility type 7 and the name "VS_Audio_Reader".
class VSAudioReaderFactory : public FacilityFactory {
 public:
  VSAudioReaderFactory();
  ~VSAudioReaderFactory() override;

  // A new VSAudioReader (as void*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADERFACTORY_H_
