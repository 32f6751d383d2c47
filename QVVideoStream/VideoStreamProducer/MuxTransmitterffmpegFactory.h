#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MUXTRANSMITTERFFMPEGFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MUXTRANSMITTERFFMPEGFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the transport stream file transmitter, registered by one static
// instance under the name "VS_Transmitter_Mux_mpegts" only.
class MuxTransmitterffmpegFactory : public FacilityFactory {
 public:
  MuxTransmitterffmpegFactory();
  ~MuxTransmitterffmpegFactory() override;

  // A new VSTransmitter (as void*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_MUXTRANSMITTERFFMPEGFACTORY_H_
