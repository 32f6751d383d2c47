#ifndef APP_CORE_ASPECTRATIO_H_
#define APP_CORE_ASPECTRATIO_H_

#include <string>

class SettingsStore;

// The receiver's aspect-ratio indexes ("SetAspectRatio"): 1 pan-scan,
// 2 letter-box, 3 16:10, 4 16:9.
namespace aspect_ratio {

constexpr int kPanScan = 1;
constexpr int kLetterBox = 2;
constexpr int k16_10 = 3;
constexpr int k16_9 = 4;

// The index of a captured picture's size: 2 for 4:3, 3 for 16:10, else 4.
// The receivers compare with integer division, so 1366x768 counts as 16:9.
int ForSize(int width, int height);

// The index that suits a receiver resolution index (1 to 15); 0 for an
// index outside the table.
int SuitedToResolution(int resolution_index);

// The index stored under `key`, or 0 when there is none or it is not 1 to
// 4. A value that is no whole number is the store's to report; a number
// outside 1 to 4 is reported here.
int Stored(SettingsStore& settings, const std::string& key);

}  // namespace aspect_ratio

#endif  // APP_CORE_ASPECTRATIO_H_
