/*
 * Keeps the display mode in flags and, when one changes, brings the driver, the menu and the
 * posted options into line with it. Mirror extend has no flag of its own: it is the state in which
 * extend_ and mirror_main_ are both false. MakeConnectionToVDD has to succeed before PlugMonitor
 * or UnPlugMonitor does anything, and SetAllowed has to come before ApplyStored, which checks a
 * stored extend mode against it. Before a play in extend mode, PrepareExtendForPlay takes the
 * virtual monitor out of its mirror set.
 */
#include "app/core/DisplayModeController.h"

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/MainWindowView.h"
#include "base/LogMessage.h"
#include "platform/display/DisplayServices.h"

namespace {

namespace V = qvplatform::VirtualDisplay;

// Gives 2 for 4:3, 3 for 16:10 and 4 for the rest. 1024 by 768 gives 256 * 3 = 768, so 2; 1280 by
// 800 gives 80 * 10 = 800, so 3; 1920 by 1080 matches neither 1440 nor 1200, so 4. The division
// comes first and drops its remainder. A size of 0 by 0 passes the first test and gives 2.
int AspectRatioIndexOf(int width, int height) {
  if (height == (width / 4) * 3) return 2;
  if (height == (width / 16) * 10) return 3;
  return 4;
}

}  // namespace

DisplayModeController::DisplayModeController(const Services& services) : services_(services) {}

DisplayModeController::~DisplayModeController() { Shutdown(); }

void DisplayModeController::SetAllowed(bool extend_mode, bool auto_adjust) {
  allow_extend_mode_ = extend_mode;
  allow_auto_adjust_ = auto_adjust;
}

void DisplayModeController::MakeConnectionToVDD() {
  if (connect_ != 0) return;  // one connection per run
  service_ = services_.driver->FindService(V::kServiceClass);
  if (service_ == 0) {
    LOG(LS_INFO) << "No Zorvak Display Card";
    return;
  }
  LOG(LS_INFO) << "Zorvak VDD available";
  qvplatform::DriverConnection connection = 0;
  // A zero handle is refused even after a success, since zero is how the other methods recognise
  // that there is no connection. After a failure connect_ stays zero and a later call tries again.
  if (services_.driver->Open(service_, V::kConnectionType, &connection) == qvplatform::kDriverSuccess &&
      connection != 0) {
    connect_ = connection;
    LOG(LS_INFO) << "Connection to VDD is done";
  }
}

void DisplayModeController::RemoveConnectionToVDD() {
  if (connect_ == 0) return;
  const qvplatform::DriverConnection connection = connect_;
  // Both fields are cleared before the close and whatever it returns, so no later call goes to the
  // driver through the old handle.
  connect_ = 0;
  plugged_this_run_ = false;
  if (services_.driver->Close(connection) == qvplatform::kDriverSuccess) {
    LOG(LS_INFO) << "Connection to VDD is closed";
  }
}

bool DisplayModeController::MonitorCountsAsPlugged() {
  // Any answer but "offline", a failure included, counts as plugged.
  return services_.driver->CallScalarMethod(connect_, V::kStateSelector, {}) !=
         qvplatform::kDriverOffline;
}

void DisplayModeController::PlugMonitor() {
  if (connect_ == 0) return;  // without a connection nothing is plugged
  // A monitor that already counts as plugged is left alone and plugged_this_run_ is not set, so
  // Shutdown does not unplug one that was on before this run. A failed state query counts as
  // plugged too, and then no plug is tried.
  if (MonitorCountsAsPlugged()) return;
  const qvplatform::DriverReturn result =
      services_.driver->CallScalarMethod(connect_, V::kPlugSelector, {V::kPlugInput});
  LOG(LS_INFO) << "Plug Monitor";
  if (result == qvplatform::kDriverSuccess) {
    plugged_this_run_ = true;
  } else {
    LOG(LS_WARNING) << "The virtual monitor was not plugged: driver error " << std::hex << result;
  }
}

void DisplayModeController::UnPlugMonitor() {
  if (connect_ == 0) return;
  // A failed state query lets the unplug go ahead. Who plugged the monitor is not asked here, only
  // in Shutdown: choosing a mirror mode can unplug one that was on before this run.
  if (!MonitorCountsAsPlugged()) return;
  const qvplatform::DriverReturn result =
      services_.driver->CallScalarMethod(connect_, V::kUnplugSelector, {});
  LOG(LS_INFO) << "UnPlug Monitor";
  if (result == qvplatform::kDriverSuccess) {
    plugged_this_run_ = false;
  } else {
    LOG(LS_WARNING) << "The virtual monitor was not unplugged: driver error " << std::hex << result;
  }
}

void DisplayModeController::SetMonitorToExtend() {
  std::unique_ptr<qvplatform::DisplayConfiguration> configuration;
  if (services_.displays) configuration = services_.displays->BeginConfiguration();
  if (!configuration) {
    LOG(LS_ERROR) << "Get Display Configuration Error";
    return;
  }
  const qvplatform::DisplayId monitor = services_.displays->VirtualMonitor();
  if (monitor == qvplatform::kNoDisplay) {
    LOG(LS_WARNING) << "The virtual monitor is not on: no display is taken out of its mirror set";
    return;  // the configuration is dropped: nothing changes
  }
  // Naming kNoDisplay as the source ends the mirroring. The change is only gathered in the
  // configuration until CompleteConfiguration applies it.
  configuration->ConfigureMirror(monitor, qvplatform::kNoDisplay);
  if (!services_.displays->CompleteConfiguration(*configuration)) {
    LOG(LS_ERROR) << "The virtual monitor still mirrors: the configuration failed";
  }
}

void DisplayModeController::Shutdown() {
  if (shut_down_) return;
  // Set first, so the destructor's call after an explicit Shutdown does nothing. The unplug has to
  // come before the connection is removed, because UnPlugMonitor returns at once when connect_ is
  // zero.
  shut_down_ = true;
  if (plugged_this_run_) UnPlugMonitor();
  RemoveConnectionToVDD();
}

void DisplayModeController::PostOption(const char* name, bool value) {
  services_.notifications->PostNotification(name, {{"VALUE", UiValue::Bool(value)}});
}

void DisplayModeController::PostModeOptions() {
  PostOption(kExtendedOption, extend_);
  PostOption(kMirrorMainOption, mirror_main_);
}

void DisplayModeController::ShowAutoAdjustItem(bool visible) {
  if (allow_auto_adjust_) services_.main_window->SetMenuItemVisible(MenuItem::kAutoAdjust, visible);
}

void DisplayModeController::MarkOneOf(MenuItem on, MenuItem off) {
  services_.main_window->MarkMenuItem(on, true);
  services_.main_window->MarkMenuItem(off, false);
}

void DisplayModeController::SetExtendMode() {
  extend_ = true;
  mirror_main_ = false;
  // The driver is asked to plug the monitor before the options announce extend mode. Only this
  // step depends on the permission; the flags and options change either way.
  if (allow_extend_mode_) PlugMonitor();
  ShowAutoAdjustItem(false);
  PostModeOptions();
}

void DisplayModeController::SetMirrorMain() {
  extend_ = false;
  mirror_main_ = true;
  if (allow_extend_mode_) UnPlugMonitor();
  ShowAutoAdjustItem(true);
  PostModeOptions();
}

void DisplayModeController::SetMirrorExtend() {
  extend_ = false;
  mirror_main_ = false;
  if (allow_extend_mode_) UnPlugMonitor();
  ShowAutoAdjustItem(false);
  PostModeOptions();
}

void DisplayModeController::SetIndicator(bool auto_save) {
  MainWindowView& w = *services_.main_window;
  // All four marks are cleared first, so none is left from the mode before. Then either
  // kExtendMode is marked alone, or kMirrorMode together with one of the two mirror items.
  for (MenuItem item : {MenuItem::kExtendMode, MenuItem::kMirrorMode, MenuItem::kMirrorMain,
                        MenuItem::kMirrorExtend}) {
    w.MarkMenuItem(item, false);
  }
  if (extend_) {
    w.MarkMenuItem(MenuItem::kExtendMode, true);
  } else {
    w.MarkMenuItem(MenuItem::kMirrorMode, true);
    w.MarkMenuItem(mirror_main_ ? MenuItem::kMirrorMain : MenuItem::kMirrorExtend, true);
  }
  if (auto_save) {
    MarkOneOf(MenuItem::kAutoSaveOn, MenuItem::kAutoSaveOff);
  } else {
    MarkOneOf(MenuItem::kAutoSaveOff, MenuItem::kAutoSaveOn);
  }
  ShowAutoAdjust();
}

// Clears the flag and its two marks but posts nothing: the callers post kMirrorAreaOption
// themselves.
void DisplayModeController::ClearAreaMode() {
  mirror_specific_area_ = false;
  services_.main_window->MarkMenuItem(MenuItem::kZoomIn, false);
  services_.main_window->MarkMenuItem(MenuItem::kMirrorSpecificArea, false);
}

void DisplayModeController::SetMirrorArea() {
  // A toggle: choosing the item while area mode is on leaves it. The mode is turned on and marked
  // even when there is no screen to choose on, and the single post at the end reports the result
  // of both branches.
  if (mirror_specific_area_) {
    ClearAreaMode();
  } else {
    mirror_specific_area_ = true;
    services_.main_window->MarkMenuItem(MenuItem::kZoomIn, true);
    services_.main_window->MarkMenuItem(MenuItem::kMirrorSpecificArea, true);
    const std::optional<ScreenFrame> screen = AreaScreen();
    if (!screen) {
      LOG(LS_WARNING) << "No screen to choose an area on";
    } else if (services_.open_area_selection) {
      services_.open_area_selection(*screen);
    }
  }
  PostOption(kMirrorAreaOption, mirror_specific_area_);
}

void DisplayModeController::BackToMirror() {
  mirror_specific_area_ = false;
  PostOption(kMirrorAreaOption, false);
  services_.main_window->SetMenuItemVisible(MenuItem::kBackToMirror, false);
}

void DisplayModeController::EscZoomIn() {
  // Outside area mode the key changes and posts nothing, whereas LeaveAreaMode posts the option in
  // any case.
  if (!mirror_specific_area_) return;
  ClearAreaMode();
  PostOption(kMirrorAreaOption, false);
}

void DisplayModeController::LeaveAreaMode() {
  ClearAreaMode();
  PostOption(kMirrorAreaOption, false);
}

void DisplayModeController::SetAutoAdjust(bool auto_adjust) {
  auto_adjust_ = auto_adjust;
  ShowAutoAdjust();
}

void DisplayModeController::SwitchAutoAdjust() {
  auto_adjust_ = !auto_adjust_;
  ShowAutoAdjust();
  PostOption(kAutoAdjustOption, auto_adjust_);
}

void DisplayModeController::AutoAdjOn() {
  auto_adjust_ = true;
  ShowAutoAdjust();
  PostOption(kAutoAdjustOption, true);
}

void DisplayModeController::AutoAdjOff() {
  auto_adjust_ = false;
  ShowAutoAdjust();
  PostOption(kAutoAdjustOption, false);
}

void DisplayModeController::ShowAutoAdjust() {
  MainWindowView& w = *services_.main_window;
  w.SetMenuItemTitle(MenuItem::kAutoAdjust, auto_adjust_ ? "Auto Adj. Res. ON" : "Auto Adj. Res. OFF");
  w.MarkMenuItem(MenuItem::kAutoAdjust, auto_adjust_);
  if (auto_adjust_) {
    MarkOneOf(MenuItem::kAutoAdjOn, MenuItem::kAutoAdjOff);
  } else {
    MarkOneOf(MenuItem::kAutoAdjOff, MenuItem::kAutoAdjOn);
  }
}

void DisplayModeController::ScreenParametersChanged() {
  LOG(LS_INFO) << "Display change";
  CheckMonitors();
}

void DisplayModeController::CheckMonitors() {
  // Mirror extend needs a second screen. With two or more, and outside extend mode, its item is
  // shown and the mode stays as it is; with fewer, a running mirror extend becomes mirror main,
  // with the same steps as SetMirrorMain. In extend mode the item is hidden however many screens
  // there are.
  const size_t screens = services_.screens->VisibleFrames().size();
  if (screens >= 2 && !extend_) {
    services_.main_window->SetMenuItemVisible(MenuItem::kMirrorExtend, true);
    return;
  }
  if (!extend_ && !mirror_main_) {
    // Mirror extend has lost its second screen.
    mirror_main_ = true;
    if (allow_extend_mode_) UnPlugMonitor();
    ShowAutoAdjustItem(true);
    PostModeOptions();
  }
  services_.main_window->SetMenuItemVisible(MenuItem::kMirrorExtend, false);
}

void DisplayModeController::ApplyStored(bool auto_adjust, bool extend, bool mirror_main) {
  if (extend && !allow_extend_mode_) {
    // A file from another installation, or edited: stored settings never
    // unlock what this installation does not offer.
    LOG(LS_WARNING) << "The stored extend mode is not offered here: Mirror Main instead";
    extend = false;
    mirror_main = true;
  }
  auto_adjust_ = auto_adjust;
  extend_ = extend;
  mirror_main_ = mirror_main;
  ShowAutoAdjust();
  PostOption(kAutoAdjustOption, auto_adjust_);
  PostModeOptions();
  // No permission test is needed: where extend mode is not allowed, the check at the top has
  // already made extend_ false. A stored mirror mode unplugs nothing.
  if (extend_) PlugMonitor();
  if (!mirror_main_) services_.main_window->SetMenuItemVisible(MenuItem::kAutoAdjust, false);
}

void DisplayModeController::PrepareExtendForPlay() {
  if (!extend_ || !services_.displays) return;
  // Only the virtual monitor is ours to rearrange; without it the capture
  // refuses the play and says why.
  const qvplatform::DisplayId monitor = services_.displays->VirtualMonitor();
  // A monitor that already stands outside any mirror set needs no new display configuration.
  if (monitor == qvplatform::kNoDisplay || !services_.displays->IsInMirrorSet(monitor)) return;
  LOG(LS_INFO) << "In mirror mode";
  SetMonitorToExtend();
}

bool DisplayModeController::IsVirtualMonitorOn() const {
  return services_.displays && services_.displays->VirtualMonitor() != qvplatform::kNoDisplay;
}

qvplatform::DisplayRect DisplayModeController::VirtualMonitorBounds() const {
  if (!services_.displays) return {};
  const qvplatform::DisplayId monitor = services_.displays->VirtualMonitor();
  if (monitor == qvplatform::kNoDisplay) return {};
  return services_.displays->Bounds(monitor);
}

std::optional<ScreenFrame> DisplayModeController::AreaScreen() const {
  const std::vector<ScreenFrame> visible = services_.screens->VisibleFrames();
  if (!extend_) {
    // Index 0 is the main screen, 1 the second. In mirror extend with a single screen, index 1 is
    // not below the size 1, so there is no area screen.
    const size_t index = mirror_main_ ? 0 : 1;
    if (index >= visible.size()) return std::nullopt;
    return visible[index];
  }
  // The screens know nothing of displays: the virtual monitor's screen is
  // the one that covers exactly its bounds.
  const qvplatform::DisplayRect bounds = VirtualMonitorBounds();
  if (bounds.width <= 0 || bounds.height <= 0) return std::nullopt;
  const std::vector<ScreenFrame> whole = services_.screens->WholeFrames();
  // The match is made on the whole frames, but the visible frame at the same index is returned, so
  // both lists have to be in the same order. Testing both sizes keeps the index valid should one
  // list be shorter.
  for (size_t i = 0; i < whole.size() && i < visible.size(); ++i) {
    const ScreenFrame& w = whole[i];
    if (w.x == bounds.x && w.y == bounds.y && w.width == bounds.width && w.height == bounds.height) {
      return visible[i];
    }
  }
  return std::nullopt;
}

int DisplayModeController::GetTxAspectRatio() const {
  if (extend_) {
    const qvplatform::DisplayRect bounds = VirtualMonitorBounds();
    return AspectRatioIndexOf(bounds.width, bounds.height);
  }
  // The whole screen that is captured, panels wherever they sit included.
  const std::vector<ScreenFrame> frames = services_.screens->WholeFrames();
  const size_t index = mirror_main_ ? 0 : 1;
  // A missing screen is passed on as 0 by 0, which gives 2, so the result stays within 2 to 4.
  if (index >= frames.size()) return AspectRatioIndexOf(0, 0);
  return AspectRatioIndexOf(frames[index].width, frames[index].height);
}
