#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCERFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCERFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the producer; one static instance registers it by name only
// ("VideoStreamer_Producer").
class VideoStreamProducerFactory : public FacilityFactory {
 public:
  VideoStreamProducerFactory();
  ~VideoStreamProducerFactory() override;

  // A new producer (as a QVVideoStreamer*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCERFACTORY_H_
