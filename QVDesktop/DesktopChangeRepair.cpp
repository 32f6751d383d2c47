/*
 * Reads the record left by an earlier run and undoes its changes one setting at a time: display
 * mode, default output, default input. Each repair first compares the present setting with the one
 * that run set, then looks for the user's own mode or device among those available now, and only
 * then sets it. A test that fails is logged and ends that repair alone; the others still run.
 */
#include "QVDesktop/DesktopChangeRepair.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "QVDesktop/DesktopChangeFile.h"
#include "QVDesktop/MacDisplayModeSwitcher.h"
#include "base/LogMessage.h"
#include "platform/audio/AudioDeviceSet.h"
#include "platform/display/DisplayServices.h"

namespace {

std::string SizeOf(const DesktopChanges::Mode& mode) {
  return std::to_string(mode.width) + " x " + std::to_string(mode.height);
}

std::string SizeOf(const qvplatform::DisplayMode& mode) { return SizeOf(DesktopChanges::Mode::Of(mode)); }

// The record knows a display by name, so the name is looked up among the online displays; the
// first match wins.
std::optional<qvplatform::DisplayId> DisplayNamed(qvplatform::DisplayServices& displays, const std::string& name) {
  for (const qvplatform::DisplayId display : displays.OnlineDisplays()) {
    if (displays.DisplayName(display) == name) return display;
  }
  return std::nullopt;
}

// The user's mode among the display's: the one of the same id when it is
// still that mode, else the first of the same size and refresh.
std::optional<qvplatform::DisplayMode> UsersMode(const std::vector<qvplatform::DisplayMode>& modes,
                                                 const DesktopChanges::Mode& user) {
  auto same = [&user](const qvplatform::DisplayMode& mode) { return user.Matches(mode); };
  // The id alone is not enough, since it may now belong to another mode. If the user had mode 72
  // at 1920 x 1080 and 60000 mHz, and 72 is now 1280 x 720, the search below takes the first 1920
  // x 1080 mode at 60000.
  auto sameId = std::find_if(modes.begin(), modes.end(),
                             [&](const qvplatform::DisplayMode& mode) { return mode.id == user.id && same(mode); });
  if (sameId != modes.end()) return *sameId;
  auto sameSize = std::find_if(modes.begin(), modes.end(), same);
  if (sameSize != modes.end()) return *sameSize;
  return std::nullopt;
}

bool HasDevice(const std::vector<qvplatform::AudioDevice>& devices, qvplatform::AudioDirection direction,
               const std::string& id) {
  // The direction has to match too: an input with the wanted id does not count as an output.
  return std::any_of(devices.begin(), devices.end(), [&](const qvplatform::AudioDevice& device) {
    return device.direction == direction && device.id == id;
  });
}

}  // namespace

void DesktopChangeRepair::Run(const std::string& path) {
  DesktopChanges changes;
  std::string reason;
  switch (DesktopChangeFile::Read(path, &changes, &reason)) {
    case DesktopChangeFile::Reading::kNone:
      return;
    case DesktopChangeFile::Reading::kRefused:
      LOG(LS_WARNING) << "Desktop repair: " << path << " is no record of the desktop's changes and is ignored ("
                      << reason << ")";
      // Leaves the switch instead of returning, so that a refused file is removed below as well.
      break;
    case DesktopChangeFile::Reading::kRead:
      LOG(LS_INFO) << "Desktop repair: an earlier run ended without putting back what it changed";
      if (changes.display) RepairDisplay(*changes.display);
      if (changes.output) RepairDefault(qvplatform::AudioDirection::Output, *changes.output);
      if (changes.input) RepairDefault(qvplatform::AudioDirection::Input, *changes.input);
      break;
  }
  // Comes after the repairs, so if this run dies halfway the file is still there for the next
  // launch. It goes even when a repair failed, so that repair is not tried again.
  if (!DesktopChangeFile::Remove(path, &reason)) LOG(LS_ERROR) << "Desktop repair: " << reason;
}

void DesktopChangeRepair::RepairDisplay(const DesktopChanges::DisplayChange& change) {
  const std::string& name = change.display;
  if (!m_pDisplays) {
    LOG(LS_WARNING) << "Desktop repair: without display services the mode of " << name << " stays as it is";
    return;
  }
  const std::optional<qvplatform::DisplayId> display = DisplayNamed(*m_pDisplays, name);
  if (!display) {
    LOG(LS_INFO) << "Desktop repair: display " << name << " is not on; nothing to put back";
    return;
  }
  const std::optional<qvplatform::DisplayMode> shown = m_pDisplays->CurrentMode(*display);
  // If the record says 1280 x 720 was set but the display now shows 1920 x 1080, the mode was
  // changed since, and putting back the old one would undo that choice.
  if (!shown || !change.set.Matches(*shown)) {
    LOG(LS_INFO) << "Desktop repair: " << name << " shows " << (shown ? SizeOf(*shown) : "no mode") << ", not the "
                 << SizeOf(change.set) << " an earlier run set; the user's choice stays";
    return;
  }
  // Searches the modes the display offers now, as the recorded one may no longer be among them.
  const std::optional<qvplatform::DisplayMode> user = UsersMode(m_pDisplays->Modes(*display), change.user);
  if (!user) {
    LOG(LS_WARNING) << "Desktop repair: " << name << " has no mode " << SizeOf(change.user) << " any more; it stays at "
                    << SizeOf(*shown);
    return;
  }
  // Only kFailed counts as an error; with any other result the user's mode is logged as put back.
  if (MacDisplayModeSwitcher(*m_pDisplays).SwitchTo(*display, *user) == MacDisplayModeSwitcher::Result::kFailed) {
    LOG(LS_ERROR) << "Desktop repair: the display mode " << SizeOf(*user) << " of " << name << " could not be set";
    return;
  }
  LOG(LS_INFO) << "Desktop repair: put back the display mode " << SizeOf(*user) << " of " << name << ", left at "
               << SizeOf(*shown) << " by an earlier run";
}

void DesktopChangeRepair::RepairDefault(qvplatform::AudioDirection direction,
                                        const DesktopChanges::DeviceChange& change) {
  const char* side = direction == qvplatform::AudioDirection::Output ? "output" : "input";
  if (!m_pSound) {
    LOG(LS_WARNING) << "Desktop repair: without a sound server the default sound " << side << " stays as it is";
    return;
  }
  const std::string current = m_pSound->DefaultDeviceId(direction);
  // With "user_output" replaced by "qv_loopback", the repair goes on only while the default is
  // still "qv_loopback".
  if (current != change.set) {
    LOG(LS_INFO) << "Desktop repair: the default sound " << side << " is " << current << ", not the " << change.set
                 << " an earlier run set; the user's choice stays";
    return;
  }
  // Checked before setting, so the default is not pointed at a device that is no longer there, for
  // example one unplugged since.
  if (!HasDevice(m_pSound->Devices(), direction, change.user)) {
    LOG(LS_WARNING) << "Desktop repair: the sound " << side << " " << change.user << " is gone; the default stays "
                    << current;
    return;
  }
  if (!m_pSound->SetDefaultDevice(direction, change.user)) {
    LOG(LS_ERROR) << "Desktop repair: " << change.user << " could not be made the default sound " << side;
    return;
  }
  LOG(LS_INFO) << "Desktop repair: put back the default sound " << side << " " << change.user << ", left on "
               << current << " by an earlier run";
}
