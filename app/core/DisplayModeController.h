#ifndef APP_CORE_DISPLAYMODECONTROLLER_H_
#define APP_CORE_DISPLAYMODECONTROLLER_H_

#include <functional>
#include <optional>

#include "app/core/DisplayModes.h"
#include "app/core/MainWindowView.h"
#include "app/core/ScreenList.h"
#include "platform/display/DisplayTypes.h"
#include "platform/vdd/VirtualDisplayDriver.h"

class NotificationTranslatorApple;

namespace qvplatform {
class DisplayServices;
}

// The display modes: what the receiver shows (mirror main, mirror extend,
// extend on the virtual monitor, an area of the mirrored screen), the
// automatic resolution adjustment, their menu items and marks, the options
// that tell the capture side, the connection to the virtual display driver,
// and the reaction to screens that come and go.
//
// Threads: everything runs on the interface thread; the driver's calls and
// the display configuration block it for their duration.
class DisplayModeController : public DisplayModes {
 public:
  struct Services {
    MainWindowView* main_window = nullptr;
    NotificationTranslatorApple* notifications = nullptr;
    qvplatform::VirtualDisplayDriver* driver = nullptr;  // the application's: never null
    qvplatform::DisplayServices* displays = nullptr;     // null: displays cannot be configured
    ScreenList* screens = nullptr;
    // Opens the area selection window over that frame; empty: none yet.
    std::function<void(const ScreenFrame&)> open_area_selection;
  };

  static constexpr const char* kExtendedOption = "QV_Desktop_Extended";
  static constexpr const char* kMirrorMainOption = "QV_Desktop_MirrorMain";
  static constexpr const char* kAutoAdjustOption = "QV_Desktop_Auto_Adjust";
  static constexpr const char* kMirrorAreaOption = "QV_Desktop_MirrorArea";

  explicit DisplayModeController(const Services& services);
  // Shutdown, for an exit that skipped it.
  ~DisplayModeController() override;
  DisplayModeController(const DisplayModeController&) = delete;
  DisplayModeController& operator=(const DisplayModeController&) = delete;

  // Whether the virtual monitor and the automatic-adjustment item are used.
  void SetAllowed(bool extend_mode, bool auto_adjust);

  // The driver connection.
  void MakeConnectionToVDD();
  void RemoveConnectionToVDD();
  void PlugMonitor();
  void UnPlugMonitor();
  // The virtual monitor the driver plugged stops mirroring. No other
  // display is touched: the one listed second may be the user's own.
  void SetMonitorToExtend();
  // At exit: unplugs the virtual monitor if this run plugged it, then closes
  // the connection. Later calls do nothing.
  void Shutdown();

  // The setup menu's mode items.
  void SetExtendMode();
  void SetMirrorMain();
  void SetMirrorExtend();
  // Marks the setup menu before it opens.
  void SetIndicator(bool auto_save);

  // Area mode.
  void SetMirrorArea();
  void BackToMirror();
  // The Escape key: leaves area mode.
  void EscZoomIn();

  // Automatic resolution adjustment. Whichever way it changes, the switch's
  // title and mark and the marks of the On and Off items say the same.
  // The feature-set file's value at launch; the caller posts it.
  void SetAutoAdjust(bool auto_adjust);
  void SwitchAutoAdjust();
  void AutoAdjOn();
  void AutoAdjOff();
  // The switch's title and the marks of the three items.
  void ShowAutoAdjust();

  // Screens came or went.
  void ScreenParametersChanged();
  void CheckMonitors();

  bool GetMirrorMain() const { return mirror_main_; }
  bool IsMirrorSpecificArea() const { return mirror_specific_area_; }
  bool IsConnected() const { return connect_ != 0; }

  // DisplayModes
  bool IsExtend() const override { return extend_; }
  bool IsMirrorMain() const override { return mirror_main_; }
  bool IsAutoAdjust() const override { return auto_adjust_; }
  void ApplyStored(bool auto_adjust, bool extend, bool mirror_main) override;
  void PrepareExtendForPlay() override;
  bool IsVirtualMonitorOn() const override;
  void LeaveAreaMode() override;
  int GetTxAspectRatio() const override;

 private:
  // The state query; true unless the driver says the monitor is unplugged.
  bool MonitorCountsAsPlugged();
  void PostModeOptions();
  void PostOption(const char* name, bool value);
  void ShowAutoAdjustItem(bool visible);
  void MarkOneOf(MenuItem on, MenuItem off);
  void ClearAreaMode();
  // The screen the area is chosen on: the main one when mirroring it, the
  // one over the virtual monitor in extend mode, else the second one; null
  // when that screen is missing.
  std::optional<ScreenFrame> AreaScreen() const;
  // The plugged virtual monitor's bounds; empty while it is not on.
  qvplatform::DisplayRect VirtualMonitorBounds() const;

  Services services_;
  bool allow_extend_mode_ = false;
  bool allow_auto_adjust_ = true;
  bool extend_ = false;
  bool mirror_main_ = true;
  bool mirror_specific_area_ = false;
  bool auto_adjust_ = false;
  qvplatform::DriverService service_ = 0;
  qvplatform::DriverConnection connect_ = 0;
  bool plugged_this_run_ = false;
  bool shut_down_ = false;
};

#endif  // APP_CORE_DISPLAYMODECONTROLLER_H_
