#ifndef QVDESKTOP_DESKTOPCHANGES_H_
#define QVDESKTOP_DESKTOPCHANGES_H_

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/display/DisplayTypes.h"

// What the application has changed on the user's desktop and not yet put
// back: the main display's mode and the default sound devices. Each change
// names what the user had and what the application set, so that whoever
// puts it back can tell whether the user has changed it since.
struct DesktopChanges {
  struct Mode {
    uint32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t refreshMilliHz = 0;

    static Mode Of(const qvplatform::DisplayMode& mode) {
      return Mode{mode.id, mode.width, mode.height, uint32_t(std::lround(mode.refreshHz * 1000))};
    }
    // The same size and refresh (a mode's id may differ from one server to
    // the next).
    bool Matches(const qvplatform::DisplayMode& mode) const {
      const Mode other = Of(mode);
      return width == other.width && height == other.height &&
             std::abs(int64_t(refreshMilliHz) - int64_t(other.refreshMilliHz)) <= kRefreshSlackMilliHz;
    }
    static constexpr int64_t kRefreshSlackMilliHz = 50;

    bool operator==(const Mode& other) const {
      return id == other.id && width == other.width && height == other.height &&
             refreshMilliHz == other.refreshMilliHz;
    }
  };
  struct DisplayChange {
    std::string display;  // the display's name, which stays across runs (DisplayServices::DisplayName)
    Mode user;
    Mode set;
    bool operator==(const DisplayChange& other) const {
      return display == other.display && user == other.user && set == other.set;
    }
  };
  // A default device: the device ids the user had and the application set.
  struct DeviceChange {
    std::string user;
    std::string set;
    bool operator==(const DeviceChange& other) const { return user == other.user && set == other.set; }
  };

  std::optional<DisplayChange> display;
  std::optional<DeviceChange> output;  // the default output (sink)
  std::optional<DeviceChange> input;   // the default input (source)

  bool Empty() const { return !display && !output && !input; }
  bool operator==(const DesktopChanges& other) const {
    return display == other.display && output == other.output && input == other.input;
  }
};

#endif  // QVDESKTOP_DESKTOPCHANGES_H_
