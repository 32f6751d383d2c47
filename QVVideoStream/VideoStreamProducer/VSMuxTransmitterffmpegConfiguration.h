#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTRANSMITTERFFMPEGCONFIGURATION_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTRANSMITTERFFMPEGCONFIGURATION_H_

#include <string>

#include "common/QVConfigurable.h"

// The file transmitter's option: the transport stream file it records,
// relative to the process's working folder. One instance for the process,
// made at start-up; the transmitter reads it when it is initialised.
class VSMuxTransmitterffmpegConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kFileName = "VS_Transmitter_Mux_FileName";
  static constexpr const char* kDefaultFileName = "VideoOutput.ts";

  static VSMuxTransmitterffmpegConfiguration& Instance();

  VSMuxTransmitterffmpegConfiguration();
  ~VSMuxTransmitterffmpegConfiguration() override;

  // The file name; the default when the option is not a text.
  std::string GetFileName();
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTRANSMITTERFFMPEGCONFIGURATION_H_
