/*
 * Registers a static factory under the reader's facility name and creates readers on the heap for
 * it.
 */
#include "QVCam/MacCamVideoFrameReaderFactory.h"

#include <new>

#include "QVCam/MacCamVideoFrameReader.h"
#include "common/FacilityRegistry.h"

namespace {

MacCamVideoFrameReaderFactory g_macCamVideoFrameReaderFactory;

}  // namespace

MacCamVideoFrameReaderFactory::MacCamVideoFrameReaderFactory() {
  FacilityRegistry::Instance()->RegisterFactory(MacCamVideoFrameReader::kFacilityName, this);
}

MacCamVideoFrameReaderFactory::~MacCamVideoFrameReaderFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(MacCamVideoFrameReader::kFacilityName);
}

void* MacCamVideoFrameReaderFactory::Create(const std::string& name) {
  if (name != MacCamVideoFrameReader::kFacilityName) return nullptr;
  // Converted to the base pointer before becoming void*, because the caller casts back to that
  // base type. A failed allocation gives null.
  VideoFrameReader* reader = new (std::nothrow) MacCamVideoFrameReader;
  return reader;
}
