// A display model installed as the desktop's display services for one case,
// with the desktop options put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "QVDesktop/DesktopDisplayServices.h"
#include "QVDesktop/MacDesktopConfiguration.h"
#include "QVDesktop/MacMainDisplayModeState.h"
#include "common/NotificationManager.h"
#include "platform/display/DisplayModel.h"

namespace qvdesktoptest {

using qvplatform::DisplayId;
using qvplatform::DisplayMode;
using qvplatform::DisplayModel;
using qvplatform::ModelDisplay;

constexpr DisplayId kMain = 0x101;
constexpr DisplayId kSecond = 0x202;
constexpr DisplayId kVirtual = 0x303;

inline void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

inline ModelDisplay Display(DisplayId id, int32_t x, std::vector<DisplayMode> modes, size_t current = 0,
                            double backingScale = 1) {
  ModelDisplay display;
  display.id = id;
  display.x = x;
  display.modes = std::move(modes);
  display.currentMode = current;
  display.backingScale = backingScale;
  return display;
}

// A mode of `width` x `height` points shown with `scale` pixels per point.
inline DisplayMode ScaledMode(uint32_t id, int32_t width, int32_t height, int32_t scale) {
  DisplayMode mode = DisplayModel::Mode(id, width, height);
  mode.pixelWidth = width * scale;
  mode.pixelHeight = height * scale;
  return mode;
}

class DesktopModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = std::make_shared<DisplayModel>();
    DesktopDisplayServices::Install(model_);
  }
  void TearDown() override {
    // A switch a case left outstanding is undone as the process's end would
    // undo it, so that the next case starts from the user's own mode.
    MacMainDisplayModeState::Instance().Restore();
    DesktopDisplayServices::Uninstall();
    PostOption(MacDesktopConfiguration::kExtended, QVObj(false));
    PostOption(MacDesktopConfiguration::kMirrorMain, QVObj(true));
    PostOption(MacDesktopConfiguration::kReceiverResolution, QVObj(int32_t(11)));
    PostOption(MacDesktopConfiguration::kAutoAdjust, QVObj(false));
  }

  // The main display with every receiver size and a wide desktop mode,
  // showing `current` (an id below).
  void AddMainDisplay(uint32_t current = 1) {
    std::vector<DisplayMode> modes = {
        DisplayModel::Mode(1, 1920, 1080), DisplayModel::Mode(2, 1280, 720), DisplayModel::Mode(3, 720, 480),
        DisplayModel::Mode(4, 800, 600),   DisplayModel::Mode(5, 1344, 756), DisplayModel::Mode(6, 1024, 768),
        DisplayModel::Mode(7, 2560, 1440)};
    size_t index = 0;
    while (index < modes.size() && modes[index].id != current) ++index;
    model_->AddDisplay(Display(kMain, 0, modes, index));
  }
  void AddSecondDisplay() { model_->AddDisplay(Display(kSecond, 1920, {DisplayModel::Mode(20, 1280, 720)})); }
  // The virtual display driver's monitor, right of the second display.
  void AddVirtualMonitor() {
    ModelDisplay display = Display(kVirtual, 3200, {DisplayModel::Mode(30, 1024, 768)});
    display.virtualMonitor = true;
    model_->AddDisplay(display);
  }

  std::optional<DisplayMode> MainMode() { return model_->CurrentMode(kMain); }

  std::shared_ptr<DisplayModel> model_;
};

}  // namespace qvdesktoptest
