#ifndef QVCAM_CAMMACAUDIOREADERFACTORY_H_
#define QVCAM_CAMMACAUDIOREADERFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the microphone reader, registered by one static instance under the
// name "Audio_Reader_Cam_Mac".
class CamMacAudioReaderFactory : public FacilityFactory {
 public:
  CamMacAudioReaderFactory();
  ~CamMacAudioReaderFactory() override;

  // A new, not yet initialised CamMacAudioReader on the user's sound server
  // (as AudioReader*, in a void*) for exactly that name, else null. The
  // caller owns it.
  void* Create(const std::string& name) override;
};

#endif  // QVCAM_CAMMACAUDIOREADERFACTORY_H_
