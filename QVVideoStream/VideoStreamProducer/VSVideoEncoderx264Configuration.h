#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODERX264CONFIGURATION_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODERX264CONFIGURATION_H_

#include "bridges/QVx264Bridge/QVx264Bridge.h"
#include "common/QVConfigurable_Set.h"
#include "common/QVObj.h"

// The H.264 encoder's option sets, one process-wide object built at start-up:
// "QV_VS_VideoEncoder_OptionSet_QVPlayer" (every bridge parameter, each
// applied when its bit is set in the set's flags) and
// "QV_VS_VideoEncoder_OptionSet_OEM" (flags, bit rate, profile), used when the
// first set's flags are 0. Both default to flags 0: no option is applied.
class VSVideoEncoderx264Configuration : public QVConfigurable_Set {
 public:
  static constexpr const char* kPlayerSet = "QV_VS_VideoEncoder_OptionSet_QVPlayer";
  static constexpr const char* kOemSet = "QV_VS_VideoEncoder_OptionSet_OEM";
  static constexpr const char* kFlags = "QV_VS_VideoEncoder_Option_Flags";
  static constexpr const char* kBitRate = "QV_VS_VideoEncoder_Option_BitRate";
  static constexpr const char* kProfile = "QV_VS_VideoEncoder_Option_Profile";

  VSVideoEncoderx264Configuration();
  ~VSVideoEncoderx264Configuration() override;

  static VSVideoEncoderx264Configuration* Instance();

  // The fixed fields and the options over a param whose size, capture rate
  // and bit rate fields are filled. `rateFactor` is the constant rate factor when no
  // option replaces it; the thread count is left to the bridge (0) when no
  // option sets it. An option of the wrong type is logged and the options
  // after it are not applied.
  void ApplyTo(tX264Param* param, float rateFactor) const;

  // The player set's defaults, in table order.
  static QVObjMap PlayerDefaults();
  static QVObjMap OemDefaults();

 private:
  // Whether the player set's flags are a usable non-zero integer; then `*flags`.
  static bool ReadPlayerFlags(const QVObjMap& set, uint32_t* flags);
  static void ApplyPlayerSet(const QVObjMap& set, uint32_t flags, tX264Param* param);
  static void ApplyOemSet(const QVObjMap& set, tX264Param* param);
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODERX264CONFIGURATION_H_
