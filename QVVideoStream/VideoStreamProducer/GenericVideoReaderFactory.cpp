/*
 * Registers itself for the video reader facility when its static instance is constructed, and
 * withdraws when that is destroyed. The registry is handed the bare pointer, so the instance has
 * to outlive its registration.
 */
#include "QVVideoStream/VideoStreamProducer/GenericVideoReaderFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSVideoReaderGeneric.h"
#include "common/FacilityRegistry.h"

namespace {

GenericVideoReaderFactory g_genericVideoReaderFactory;

}  // namespace

GenericVideoReaderFactory::GenericVideoReaderFactory() {
  FacilityRegistry::Instance()->RegisterFactory(FacilityType_VideoReader, VSVideoReaderGeneric::kFacilityName, this);
}

GenericVideoReaderFactory::~GenericVideoReaderFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(FacilityType_VideoReader, VSVideoReaderGeneric::kFacilityName);
}

void* GenericVideoReaderFactory::Create(const std::string& name) {
  if (name != VSVideoReaderGeneric::kFacilityName) return nullptr;
  // The producer knows the stage as a VSVideoReader.
  VSVideoReader* reader = new (std::nothrow) VSVideoReaderGeneric;
  // Null when memory runs out. A caller must cast the void* back to VSVideoReader, the type it was
  // made from.
  return reader;
}
