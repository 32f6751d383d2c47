#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVIDEOREADERFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVIDEOREADERFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the generic video reader stage, registered by one static instance
// under facility type 11 and the name "VS_Video_Reader_Generic".
class GenericVideoReaderFactory : public FacilityFactory {
 public:
  GenericVideoReaderFactory();
  ~GenericVideoReaderFactory() override;

  // A new VSVideoReader (as void*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVIDEOREADERFACTORY_H_
