/*
 * Enters the CELT encoder's factory in the facility registry during static initialisation, under a
 * type as well as a name, and takes it out at static destruction.
 */
#include "QVVideoStream/VideoStreamProducer/AudioEncoderCeltFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSAudioEncoderCelt.h"
#include "common/FacilityRegistry.h"

namespace {

AudioEncoderCeltFactory g_audioEncoderCeltFactory;

}  // namespace

AudioEncoderCeltFactory::AudioEncoderCeltFactory() {
  FacilityRegistry::Instance()->RegisterFactory(FacilityType_AudioEncoder, VSAudioEncoderCelt::kFacilityName,
                                                this);
}

AudioEncoderCeltFactory::~AudioEncoderCeltFactory() {
  // Must name the same type and name pair as the constructor's registration.
  FacilityRegistry::Instance()->UnregisterFactory(FacilityType_AudioEncoder, VSAudioEncoderCelt::kFacilityName);
}

void* AudioEncoderCeltFactory::Create(const std::string& name) {
  if (name != VSAudioEncoderCelt::kFacilityName) return nullptr;
  // The producer knows the stage as a VSAudioEncoder.
  VSAudioEncoder* encoder = new (std::nothrow) VSAudioEncoderCelt;
  // Null here means that memory ran out, while an unknown name was turned away above.
  return encoder;
}
