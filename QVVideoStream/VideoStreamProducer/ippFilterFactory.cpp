#include "QVVideoStream/VideoStreamProducer/ippFilterFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppNV12.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppPitch.h"
#include "common/FacilityRegistry.h"

namespace {

ippFilterFactory g_ippFilterFactory;

}  // namespace

ippFilterFactory::ippFilterFactory() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  registry->RegisterFactory(kFilterName, this);
  registry->RegisterFactory(kNV12FilterName, this);
  registry->RegisterFactory(kPitchFilterName, this);
}

ippFilterFactory::~ippFilterFactory() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  registry->UnregisterFactory(kFilterName);
  registry->UnregisterFactory(kNV12FilterName);
  registry->UnregisterFactory(kPitchFilterName);
}

void* ippFilterFactory::Create(const std::string& name) {
  // The stages are known to the producer as VSPFilter.
  VSPFilter* filter = nullptr;
  if (name == kFilterName) filter = new (std::nothrow) VSPVideoFilterIpp;
  if (name == kNV12FilterName) filter = new (std::nothrow) VSPVideoFilterIppNV12;
  if (name == kPitchFilterName) filter = new (std::nothrow) VSPVideoFilterIppPitch;
  return filter;
}
