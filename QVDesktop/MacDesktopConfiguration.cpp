/*
 * Registers four desktop options with their defaults and reads them back by type. Each getter
 * falls back to the same constant that the constructor registered, so an option of the wrong type
 * behaves as if it had never been set. ReceiverSize turns the resolution index into a size from a
 * fixed table.
 */
#include "QVDesktop/MacDesktopConfiguration.h"

namespace {

constexpr bool kExtendedDefault = false;
constexpr bool kMirrorMainDefault = true;
constexpr int32_t kReceiverResolutionDefault = 11;
constexpr bool kAutoAdjustDefault = false;

// Indexes 1 to 15. Index 15 is a panel of 1366 x 768 that receivers show
// at 1344 x 756.
constexpr MacDesktopConfiguration::Size kReceiverSizes[] = {
    {720, 480},   {720, 576},   {720, 480},   {720, 576},   {1280, 720},
    {1280, 720},  {1920, 1080}, {1920, 1080}, {1920, 1080}, {1920, 1080},
    {800, 600},   {1024, 768},  {1280, 800},  {1280, 1024}, {1344, 756},
};

// Constructed during static initialisation. Static initialisers in other files must not rely on
// Instance(), as the order between files is not fixed.
MacDesktopConfiguration g_macDesktopConfiguration;

}  // namespace

MacDesktopConfiguration& MacDesktopConfiguration::Instance() { return g_macDesktopConfiguration; }

MacDesktopConfiguration::MacDesktopConfiguration() {
  AddOption(kExtended, QVObj(kExtendedDefault));
  AddOption(kMirrorMain, QVObj(kMirrorMainDefault));
  AddOption(kReceiverResolution, QVObj(kReceiverResolutionDefault));
  AddOption(kAutoAdjust, QVObj(kAutoAdjustDefault));
}

MacDesktopConfiguration::~MacDesktopConfiguration() {
  RemoveOption(kExtended);
  RemoveOption(kMirrorMain);
  RemoveOption(kReceiverResolution);
  RemoveOption(kAutoAdjust);
}

bool MacDesktopConfiguration::IsExtended() { return BoolOption(kExtended, kExtendedDefault); }

bool MacDesktopConfiguration::IsMirrorMain() { return BoolOption(kMirrorMain, kMirrorMainDefault); }

// Checks the type but not the range; ReceiverSize rejects an index outside the table.
int32_t MacDesktopConfiguration::ReceiverResolutionIndex() {
  const QVObj value = GetOption(kReceiverResolution);
  return value.GetType() == QVObj::TYPE_INT32 ? value.GetInt() : kReceiverResolutionDefault;
}

bool MacDesktopConfiguration::IsAutoAdjust() { return BoolOption(kAutoAdjust, kAutoAdjustDefault); }

// Indexes count from 1, so the default 11 reads entry 10, 800 x 600. On false the size is not
// written.
bool MacDesktopConfiguration::ReceiverSize(int32_t index, Size* size) {
  constexpr int32_t count = int32_t(sizeof kReceiverSizes / sizeof kReceiverSizes[0]);
  if (index < 1 || index > count) return false;
  *size = kReceiverSizes[index - 1];
  return true;
}

bool MacDesktopConfiguration::BoolOption(const char* key, bool fallback) {
  const QVObj value = GetOption(key);
  return value.GetType() == QVObj::TYPE_BOOL ? value.GetBool() : fallback;
}
