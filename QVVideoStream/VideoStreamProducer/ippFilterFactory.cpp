/*
 * Serves three filter classes from one factory. The static instance registers itself under each
 * name at construction and remembers the names the registry accepted; its destructor withdraws
 * just those. Create then picks the class by name.
 */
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
  for (const char* name : {kFilterName, kNV12FilterName, kPitchFilterName}) {
    // A refused name is left out of the list, so the destructor leaves another factory's entry
    // alone.
    if (registry->RegisterFactory(name, this)) m_RegisteredNames.emplace_back(name);
  }
}

ippFilterFactory::~ippFilterFactory() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  for (const std::string& name : m_RegisteredNames) registry->UnregisterFactory(name);
}

void* ippFilterFactory::Create(const std::string& name) {
  // The stages are known to the producer as VSPFilter.
  VSPFilter* filter = nullptr;
  if (name == kFilterName) filter = new (std::nothrow) VSPVideoFilterIpp;
  if (name == kNV12FilterName) filter = new (std::nothrow) VSPVideoFilterIppNV12;
  if (name == kPitchFilterName) filter = new (std::nothrow) VSPVideoFilterIppPitch;
  // Converted from VSPFilter*, so callers must cast the void* back to that type. Null for an
  // unknown name or a failed allocation.
  return filter;
}
