#ifndef APP_CORE_MAINWINDOWVIEW_H_
#define APP_CORE_MAINWINDOWVIEW_H_

#include <functional>
#include <string>
#include <vector>

// The menu items that the launch and the settings switch show, hide or mark.
enum class MenuItem {
  kExtendMode,
  kMirrorExtend,
  kAutoAdjust,
  kAutoSave,
  kAutoSaveOn,
  kAutoSaveOff,
  kWebSetup,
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
};

#endif  // APP_CORE_MAINWINDOWVIEW_H_
