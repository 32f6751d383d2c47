#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCERCONFIGURATION_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCERCONFIGURATION_H_

#include <string>

#include "common/QVConfigurable.h"

// Which stage the producer builds for each place of the pipeline: "Default"
// the default facility of the stage's type, "" no stage, anything else the
// facility of that name. One instance for the process, made at start-up;
// a producer reads the keys when it builds.
class VideoStreamProducerConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kAudioReader = "QV_VSP_VSAudioReader_Name";
  static constexpr const char* kAudioEncoder = "QV_VSP_VSAudioEncoder_Name";
  static constexpr const char* kVideoReader = "QV_VSP_VSVideoReader_Name";
  static constexpr const char* kVideoEncoder = "QV_VSP_VSVideoEncoder_Name";
  static constexpr const char* kFilter = "QV_VSP_VSPFilter_Name";
  static constexpr const char* kMuxer = "QV_VSP_VSMUXER_Name";
  static constexpr const char* kMainTransmitter = "QV_VSP_VSMainTransmitter_Name";
  static constexpr const char* kExtraTransmitter1 = "QV_VSP_VSExtransmitter_Name1";
  static constexpr const char* kExtraTransmitter2 = "QV_VSP_VSExtransmitter_Name2";
  static constexpr const char* kDefault = "Default";

  static VideoStreamProducerConfiguration& Instance();

  VideoStreamProducerConfiguration();
  ~VideoStreamProducerConfiguration() override;

  // The key's text; empty when it holds no text.
  std::string GetStageName(const char* key);
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VIDEOSTREAMPRODUCERCONFIGURATION_H_
