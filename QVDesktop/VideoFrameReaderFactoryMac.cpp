/*
 * Ties the factory's registration to its lifetime: the constructor enters it under kName and the
 * destructor takes the same name out again.
 */
#include "QVDesktop/VideoFrameReaderFactoryMac.h"

#include <new>

#include "QVDesktop/VideoFrameReaderCG.h"
#include "common/FacilityRegistry.h"

namespace {

VideoFrameReaderFactoryMac g_videoFrameReaderFactoryMac;

}  // namespace

VideoFrameReaderFactoryMac::VideoFrameReaderFactoryMac() {
  FacilityRegistry::Instance()->RegisterFactory(kName, this);
}

VideoFrameReaderFactoryMac::~VideoFrameReaderFactoryMac() { FacilityRegistry::Instance()->UnregisterFactory(kName); }

void* VideoFrameReaderFactoryMac::Create(const std::string& name) {
  if (name != kName) return nullptr;
  // Users know the reader as VideoFrameReader.
  VideoFrameReader* reader = new (std::nothrow) VideoFrameReaderCG;
  // The conversion to VideoFrameReader* must come before void*, because a caller can only cast
  // back to the exact type stored.
  return reader;
}
