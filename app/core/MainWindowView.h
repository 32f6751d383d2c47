#ifndef APP_CORE_MAINWINDOWVIEW_H_
#define APP_CORE_MAINWINDOWVIEW_H_

#include <functional>
#include <string>
#include <vector>

// Every item of the main window's menus. The launch, the play state, the
// receiver's replies and the display modes show, hide, mark and title them.
enum class MenuItem {
  // Stored settings and the launch.
  kExtendMode,
  kMirrorExtend,
  kAutoAdjust,
  kAutoSave,
  kAutoSaveOn,
  kAutoSaveOff,
  kWebSetup,
  // Play state and the receiver.
  kPlay,  // titled "Play" or "Pause"
  kStop,
  kShowInfo,
  kWebRemote,
  kBackToSelectServer,
  // The receiver's output: HDMI and VGA groups and the fifteen resolutions,
  // in the order of their "SetResolution" indexes 1 to 15.
  kHDMI,
  kVGA,
  kNTSC,
  kPAL,
  k480P,
  k576P,
  k720P_50HZ,
  k720P_60HZ,
  k1080I_50HZ,
  k1080I_60HZ,
  k1080P_50HZ,
  k1080P_60HZ,
  k800X600,
  k1024X768,
  k1280X800,
  k1280X1024,
  k1366X768,
  // Aspect ratio: automatic, then the "SetAspectRatio" indexes 1 to 4.
  kAutoRatio,
  kPanScan,
  kLetterBox,
  k16_10,
  k16_9,
  // Display modes and the area.
  kCurrentMode,  // shown while playing, titled with the mode in red Arial 16
  kDisplayMode,
  kMirrorMode,
  kMirrorMain,
  kMirrorSpecificArea,
  kZoomIn,
  kBackToMirror,
  kAutoAdjOn,
  kAutoAdjOff,
};

// What the application controller asks of the main window.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;
  virtual void HideWindow() = 0;
  // Without close and zoom buttons, centred on its screen.
  virtual void CentreWithoutCloseAndZoom() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetLogo(const std::string& image_name) = 0;
  virtual void FillVideoDevices(const std::vector<std::string>& titles,
                                const std::string& selected) = 0;
  virtual void FillAudioDevices(const std::vector<std::string>& titles,
                                const std::string& selected) = 0;
  virtual void SetMenuItemVisible(MenuItem item, bool visible) = 0;
  // Items are marked with an image, never with a check mark.
  virtual void MarkMenuItem(MenuItem item, bool marked) = 0;
  virtual void SetMenuItemTitle(MenuItem item, const std::string& title) = 0;
  // `on_escape` runs for an Escape key-down in the main window, which is
  // then swallowed; every other key passes on.
  virtual void InstallEscapeMonitor(std::function<void()> on_escape) = 0;

  virtual void ShowWindow() = 0;
  // The play button's image (a resource name) and tooltip.
  virtual void SetPlayButton(const std::string& image_name, const std::string& tooltip) = 0;
  // The play button and the play item take no click while off: a play is
  // starting or a stop ending.
  virtual void SetPlayEnabled(bool enabled) = 0;
  // Pops the setup menu up at the setup button; returns at once.
  virtual void PopUpSetupMenu() = 0;
  // An application-modal alert with an OK button; returns at once.
  virtual void ShowAlert(const std::string& message, const std::string& informative) = 0;
  // An application-modal error alert that shows `description`, with the
  // error's domain and code; returns at once.
  virtual void PresentError(const std::string& domain, int code, const std::string& description) = 0;
  // A sheet alert on the main window; returns at once. `on_end` gets 1 for
  // the default button, 0 for the alternate one (none when it is empty).
  virtual void ShowSheet(const std::string& message, const std::string& informative,
                         const std::string& default_button, const std::string& alternate_button,
                         std::function<void(int code)> on_end) = 0;
  // In the user's browser; false when no browser took it.
  virtual bool OpenUrl(const std::string& url) = 0;
};

#endif  // APP_CORE_MAINWINDOWVIEW_H_
