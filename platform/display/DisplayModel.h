// An in-process model of the displays for unit tests: displays and modes in
// memory, mode switching and mirroring that change them and queue the
// notices the X back end would report, injected notices and failures, and
// pictures whose pixels encode their own coordinates (PixelAt).
//
// The model never blocks: DispatchNotices delivers the notices that are due
// at this turn and, when there are none, only adds `maxWait` to the
// simulated time, so a caller that waits 60 turns for a notice that never
// comes finishes at once.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/DisplayLayout.h"
#include "platform/display/DisplayServices.h"
#include "platform/display/ReconfigurationCallbacks.h"

namespace qvplatform {

struct ModelDisplay {
  DisplayId id = kNoDisplay;
  int32_t x = 0;  // origin on the desktop, in points
  int32_t y = 0;
  std::vector<DisplayMode> modes;  // in the order Modes() gives them
  size_t currentMode = 0;
  double backingScale = 1;
  DisplayId mirrorOf = kNoDisplay;
  bool virtualMonitor = false;  // the virtual display driver plugged it
  std::string name;             // empty: "Display <id>"
};

class DisplayModel : public DisplayServices {
 public:
  // The picture value of a grabbed pixel at (x, y): the display's origin plus
  // the pixel's place in it. Unique for coordinates below 4096; alpha 0xFF.
  static uint32_t PixelAt(int32_t x, int32_t y);
  // A mode whose pixel size equals its size, 60 Hz, 32 bits per pixel.
  static DisplayMode Mode(uint32_t id, int32_t width, int32_t height);

  // Set-up, without notices. The first display added is the main display.
  void AddDisplay(const ModelDisplay& display);
  void SetMainDisplay(DisplayId display);
  // A display that comes or goes while running: notices are queued.
  void PlugDisplay(const ModelDisplay& display);
  void UnplugDisplay(DisplayId display);

  // Notices of later switches are due after `turns` dispatch turns; nullopt:
  // the switch happens but its notice never comes. Default 0 (next turn).
  void SetSwitchNoticeDelay(std::optional<int> turns);
  // A notice due after `turns` further dispatch turns (0: the next one).
  void InjectNotice(DisplayId display, uint32_t flags, int turns = 0);
  void FailNextSetMode() { failNextSetMode_ = true; }
  void FailNextBeginConfiguration() { failNextBegin_ = true; }
  void FailNextCallbackRegistration() { failNextRegistration_ = true; }
  void FailNextCallbackRemoval() { failNextRemoval_ = true; }

  void SetCursor(const CursorImage& image);
  void SetCursorPosition(int32_t x, int32_t y);
  // Without a cursor, cursor sources report failure.
  void SetCursorAvailable(bool available);

  int SetModeRequests() const;
  int DispatchTurns() const;
  std::chrono::milliseconds SimulatedWait() const;

  // DisplayServices
  std::vector<DisplayId> OnlineDisplays() override;
  DisplayId MainDisplay() override;
  DisplayRect Bounds(DisplayId display) override;
  std::string DisplayName(DisplayId display) override;
  std::vector<ScreenRecord> Screens() override;
  // The first display marked as the virtual monitor.
  DisplayId VirtualMonitor() override;
  std::optional<DisplayMode> CurrentMode(DisplayId display) override;
  std::vector<DisplayMode> Modes(DisplayId display) override;
  bool SetMode(DisplayId display, const DisplayMode& mode) override;
  DisplayId MirrorOf(DisplayId display) override;
  bool IsInMirrorSet(DisplayId display) override;
  std::unique_ptr<DisplayConfiguration> BeginConfiguration() override;
  bool CompleteConfiguration(const DisplayConfiguration& configuration) override;
  bool AddReconfigurationCallback(ReconfigurationCallback callback, void* userData) override;
  bool RemoveReconfigurationCallback(ReconfigurationCallback callback, void* userData) override;
  int DispatchNotices(std::chrono::milliseconds maxWait) override;
  void WakeDispatch() override {}
  std::unique_ptr<ScreenGrabber> CreateScreenGrabber() override;
  std::unique_ptr<CursorSource> CreateCursorSource() override;

  // For the model's grabber and cursor source.
  DisplayRect PixelBounds(DisplayId display);
  bool CopyCursor(CursorImage& image);
  bool CursorPosition(int32_t& x, int32_t& y);

 private:
  struct PendingNotice {
    DisplayNoticeRecord notice;
    int dueTurn;
  };

  ModelDisplay* FindLocked(DisplayId display);
  DisplayRect BoundsLocked(const ModelDisplay& display) const;
  DisplayLayout LayoutLocked() const;
  void QueueLocked(const std::vector<DisplayNoticeRecord>& notices, std::optional<int> delay);
  bool ValidMirrorChangeLocked(const DisplayConfiguration::MirrorChange& change);
  void ApplyMirrorChangeLocked(const DisplayConfiguration::MirrorChange& change);
  int32_t RightEdgeLocked(DisplayId except) const;

  mutable std::mutex mutex_;  // guards everything below; never held while calling back
  std::vector<ModelDisplay> displays_;
  DisplayId main_ = kNoDisplay;
  std::vector<PendingNotice> pending_;
  std::optional<int> switchNoticeDelay_ = 0;
  int turn_ = 0;
  std::chrono::milliseconds simulatedWait_{0};
  int setModeRequests_ = 0;
  bool failNextSetMode_ = false;
  bool failNextBegin_ = false;
  bool failNextRegistration_ = false;
  bool failNextRemoval_ = false;
  CursorImage cursor_;
  int32_t cursorX_ = 0;
  int32_t cursorY_ = 0;
  bool cursorAvailable_ = true;

  ReconfigurationCallbacks callbacks_;
};

}  // namespace qvplatform
