#include "app/core/AspectRatio.h"

#include <limits>

#include "app/core/SettingsStore.h"
#include "base/LogMessage.h"

namespace aspect_ratio {

int ForSize(int width, int height) {
  if (height == (width / 4) * 3) return kLetterBox;
  if (height == (width / 16) * 10) return k16_10;
  return k16_9;
}

int SuitedToResolution(int resolution_index) {
  switch (resolution_index) {
    case 11:  // 800x600
    case 12:  // 1024x768
    case 14:  // 1280x1024
      return kLetterBox;
    case 13:  // 1280x800
      return k16_10;
    default:
      return resolution_index >= 1 && resolution_index <= 15 ? k16_9 : 0;
  }
}

int Stored(SettingsStore& settings, const std::string& key) {
  // What the store gives for a value it could not read (and has reported):
  // no stored number of this size means anything here.
  constexpr int kNoNumber = std::numeric_limits<int>::min();
  const int index = settings.GetInt(key, kNoNumber);
  if (index >= kPanScan && index <= k16_9) return index;
  if (index != kNoNumber) LOG(LS_WARNING) << "Stored aspect ratio " << index << " is not 1 to 4; ignored";
  return 0;
}

}  // namespace aspect_ratio
