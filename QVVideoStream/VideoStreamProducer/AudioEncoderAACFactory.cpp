/*
 * Enters the AAC encoder's factory in the facility registry during static initialisation and takes
 * it out again at static destruction.
 */
#include "QVVideoStream/VideoStreamProducer/AudioEncoderAACFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderAAC.h"
#include "common/FacilityRegistry.h"

namespace {

AudioEncoderAACFactory g_audioEncoderAACFactory;

}  // namespace

AudioEncoderAACFactory::AudioEncoderAACFactory() {
  FacilityRegistry::Instance()->RegisterFactory(VSAudioEncoderAAC::kFacilityName, this);
}

AudioEncoderAACFactory::~AudioEncoderAACFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(VSAudioEncoderAAC::kFacilityName);
}

void* AudioEncoderAACFactory::Create(const std::string& name) {
  if (name != VSAudioEncoderAAC::kFacilityName) return nullptr;
  // The producer knows the stage as a VSAudioEncoder.
  VSAudioEncoder* encoder = new (std::nothrow) VSAudioEncoderAAC;
  // The pointer became a base pointer before turning into void*, so a cast back to VSAudioEncoder
  // is valid; it is null when memory runs out.
  return encoder;
}
