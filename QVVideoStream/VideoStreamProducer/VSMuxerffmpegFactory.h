#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERFFMPEGFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERFFMPEGFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the live transport stream muxer, registered by one static instance
// under the name "VS_Mux_ffmpeg" only.
class VSMuxerffmpegFactory : public FacilityFactory {
 public:
  VSMuxerffmpegFactory();
  ~VSMuxerffmpegFactory() override;

  // A new live-mode VSMuxer (as void*) for exactly that name, else null.
  void* Create(const std::string& name) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXERFFMPEGFACTORY_H_
