#ifndef APP_VIEWS_MAINWINDOW_H_
#define APP_VIEWS_MAINWINDOW_H_

#include <QMainWindow>
#include <functional>
#include <map>

#include "app/core/MainWindowView.h"

class QAction;
class QComboBox;
class QLabel;

// The main window: logo, camera and microphone pop-ups and the setup menu.
// Play, stop and the display modes extend it.
class MainWindow : public QMainWindow, public MainWindowView {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

  void HideWindow() override;
  void CentreWithoutCloseAndZoom() override;
  void SetTitle(const std::string& title) override;
  void SetLogo(const std::string& image_name) override;
  void FillVideoDevices(const std::vector<std::string>& titles, const std::string& selected) override;
  void FillAudioDevices(const std::vector<std::string>& titles, const std::string& selected) override;
  void SetMenuItemVisible(MenuItem item, bool visible) override;
  void MarkMenuItem(MenuItem item, bool marked) override;
  void SetMenuItemTitle(MenuItem item, const std::string& title) override;
  void InstallEscapeMonitor(std::function<void()> on_escape) override;

  // The user's choices; index 0 of a pop-up is the default entry.
  std::function<void(int, const std::string&)> on_video_selected;
  std::function<void(int, const std::string&)> on_audio_selected;
  std::function<void(MenuItem)> on_menu_item;

  QAction* action(MenuItem item) { return actions_.at(item); }
  QComboBox* video_pop_up() { return video_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void Fill(QComboBox* pop_up, const std::vector<std::string>& titles,
                   const std::string& selected);

  QLabel* logo_;
  QComboBox* video_;
  QComboBox* audio_;
  std::map<MenuItem, QAction*> actions_;
  std::function<void()> on_escape_;
};

#endif  // APP_VIEWS_MAINWINDOW_H_
