#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVRCONFIG_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVRCONFIG_H_

#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"
#include "common/QVConfigurable.h"

struct QVFeatureBulletinBoard;

// The generic video reader's frame rate ("QV_Feature_Video_FPS"; 999: the
// feature's rate, 0: no pacing). One instance for the process. A play takes
// the rate once, as it is built, and keeps it: the stream states that rate
// from its first picture, so a change reaches the next play.
class GenericVRConfig : public QVConfigurable {
 public:
  static constexpr const char* kVideoFPS = "QV_Feature_Video_FPS";
  static constexpr int kFeatureRate = 999;

  static GenericVRConfig& Instance();

  GenericVRConfig();
  ~GenericVRConfig() override;

  // The configured rate; kFeatureRate when it holds no 32-bit integer.
  int GetVideoFPS();
  // The picture rate of a play of `feature`: the configured one, the
  // feature's for kFeatureRate, unpaced for 0 or less (the feature's rate is
  // then the nominal one).
  VSPictureRate PlayRate(const QVFeatureBulletinBoard& feature);
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_GENERICVRCONFIG_H_
