/*
 * Static construction enters the one factory in the facility registry and static destruction
 * removes it, so the stage can be made by type and name alone.
 */
#include "QVVideoStream/VideoStreamProducer/VSAudioReaderFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSAudioReaderApple.h"
#include "common/FacilityRegistry.h"

namespace {

VSAudioReaderFactory g_audioReaderFactory;

}  // namespace

VSAudioReaderFactory::VSAudioReaderFactory() {
  FacilityRegistry::Instance()->RegisterFactory(FacilityType_AudioReader, VSAudioReaderApple::kFacilityName, this);
}

VSAudioReaderFactory::~VSAudioReaderFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(FacilityType_AudioReader, VSAudioReaderApple::kFacilityName);
}

void* VSAudioReaderFactory::Create(const std::string& name) {
  if (name != VSAudioReaderApple::kFacilityName) return nullptr;
  // The producer knows the stage as a VSAudioReader.
  VSAudioReader* reader = new (std::nothrow) VSAudioReaderApple;
  // Null when memory runs out. Cast the void* back to VSAudioReader* and no other type, as void*
  // cannot adjust between bases.
  return reader;
}
