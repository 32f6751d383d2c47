#ifndef QVPLAYER_QVFEATUREPIPELINEOPTIONS_H_
#define QVPLAYER_QVFEATUREPIPELINEOPTIONS_H_

#include <string>

#include "common/QVConfigurable.h"

// The media pipeline's options that a peer's requirements reconfigure. This
// set hears the same keys as the pipeline's own option sets and starts from
// the same defaults, so it always knows the value in force: a feature that
// reconfigures the pipeline for its peer learns what it replaced and can put
// it back when the session is over.
class QVFeaturePipelineOptions : public QVConfigurable {
 public:
  static constexpr const char* kMuxerName = "QV_VSP_VSMUXER_Name";
  static constexpr const char* kAudioEncoderName = "QV_VSP_VSAudioEncoder_Name";
  static constexpr const char* kPaceControlMode = "QV_VS_PaceControl_Mode";
  static constexpr const char* kTransportStreamMuxer = "VS_Mux_ffmpeg";
  static constexpr const char* kAACEncoder = "VideoStream_Encoder_Audio_AAC";

  static QVFeaturePipelineOptions& Instance();

  QVFeaturePipelineOptions();
  ~QVFeaturePipelineOptions() override;

  // Posts {"VALUE": value} under `key` and returns the value it replaced.
  QVObj Reconfigure(const std::string& key, const QVObj& value);
  // Posts {"VALUE": value} under `key`.
  static void Post(const std::string& key, const QVObj& value);
};

#endif  // QVPLAYER_QVFEATUREPIPELINEOPTIONS_H_
