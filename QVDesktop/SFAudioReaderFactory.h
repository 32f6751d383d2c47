#ifndef QVDESKTOP_SFAUDIOREADERFACTORY_H_
#define QVDESKTOP_SFAUDIOREADERFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the system sound reader, registered by one static instance under
// the name "Audio_Reader_SoundFlower".
class SFAudioReaderFactory : public FacilityFactory {
 public:
  SFAudioReaderFactory();
  ~SFAudioReaderFactory() override;

  // A new, not yet initialised SFAudioReader (as AudioReader*, in a void*)
  // for exactly that name, else null. The caller owns it and deletes it,
  // also when its Init fails.
  void* Create(const std::string& name) override;
};

#endif  // QVDESKTOP_SFAUDIOREADERFACTORY_H_
