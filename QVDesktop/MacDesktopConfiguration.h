#ifndef QVDESKTOP_MACDESKTOPCONFIGURATION_H_
#define QVDESKTOP_MACDESKTOPCONFIGURATION_H_

#include <cstdint>

#include "common/QVConfigurable.h"

// Which display the desktop source captures and whether it switches the
// main display to the receiver's output size. The user interface posts the
// four keys; one instance for the process, made at start-up.
class MacDesktopConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kExtended = "QV_Desktop_Extended";
  static constexpr const char* kMirrorMain = "QV_Desktop_MirrorMain";
  static constexpr const char* kReceiverResolution = "QV_Desktop_RTD1185_Res";
  static constexpr const char* kAutoAdjust = "QV_Desktop_Auto_Adjust";

  struct Size {
    int32_t width;
    int32_t height;
  };

  static MacDesktopConfiguration& Instance();

  MacDesktopConfiguration();
  ~MacDesktopConfiguration() override;

  // A value of another type than the option's reads as its default.
  bool IsExtended();
  bool IsMirrorMain();
  int32_t ReceiverResolutionIndex();
  bool IsAutoAdjust();

  // The display size for a receiver's output resolution index (1 to 15);
  // false for any other index.
  static bool ReceiverSize(int32_t index, Size* size);

 private:
  bool BoolOption(const char* key, bool fallback);
};

#endif  // QVDESKTOP_MACDESKTOPCONFIGURATION_H_
