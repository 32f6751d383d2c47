/*
 * Ties the microphone reader to its registry name for as long as a static object lives.
 */
#include "QVCam/CamMacAudioReaderFactory.h"

#include <new>

#include "QVCam/CamMacAudioReader.h"
#include "common/FacilityRegistry.h"

namespace {

CamMacAudioReaderFactory g_camMacAudioReaderFactory;

}  // namespace

CamMacAudioReaderFactory::CamMacAudioReaderFactory() {
  // The text must stay equal to CamMac::kAudioReaderName, by which the camera source asks for it.
  FacilityRegistry::Instance()->RegisterFactory(CamMacAudioReader::kFacilityName, this);
}

CamMacAudioReaderFactory::~CamMacAudioReaderFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(CamMacAudioReader::kFacilityName);
}

void* CamMacAudioReaderFactory::Create(const std::string& name) {
  if (name != CamMacAudioReader::kFacilityName) return nullptr;
  // Held as AudioReader* before it becomes void*, so that a cast back to AudioReader* is valid.
  AudioReader* reader = new (std::nothrow) CamMacAudioReader;
  return reader;
}
