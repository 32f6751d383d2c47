/*
 * Registers one static factory under the reader's facility name and makes a new reader for each
 * matching request.
 */
#include "QVDesktop/SFAudioReaderFactory.h"

#include <new>

#include "QVDesktop/SFAudioReader.h"
#include "common/FacilityRegistry.h"

namespace {

SFAudioReaderFactory g_sfAudioReaderFactory;

}  // namespace

SFAudioReaderFactory::SFAudioReaderFactory() {
  FacilityRegistry::Instance()->RegisterFactory(SFAudioReader::kFacilityName, this);
}

SFAudioReaderFactory::~SFAudioReaderFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(SFAudioReader::kFacilityName);
}

void* SFAudioReaderFactory::Create(const std::string& name) {
  if (name != SFAudioReader::kFacilityName) return nullptr;
  // Converted to AudioReader* before it becomes void*, because the caller may only cast back to
  // that same type.
  AudioReader* reader = new (std::nothrow) SFAudioReader;
  return reader;
}
