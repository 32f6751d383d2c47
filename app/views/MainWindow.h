#ifndef APP_VIEWS_MAINWINDOW_H_
#define APP_VIEWS_MAINWINDOW_H_

#include <QMainWindow>
#include <functional>
#include <map>

#include "app/core/MainWindowView.h"
#include "app/views/AppImages.h"

class InternetAccountPanel;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

// The main window: logo, camera and microphone pop-ups, the play button and
// the setup button with its pop-up menu, which holds every menu item
// (resolutions under HDMI and VGA), and the alerts. The logo, the play
// button's images and the menu mark are files of `image_folder`; their names
// stay as the widgets' accessible names and tooltips. Runs on the interface
// thread; its alerts return at once and answer through callbacks.
class MainWindow : public QMainWindow, public MainWindowView {
  Q_OBJECT

 public:
  explicit MainWindow(const std::string& image_folder = AppImages::DefaultFolder());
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
  void ShowWindow() override;
  void SetPlayButton(const std::string& image_name, const std::string& tooltip) override;
  void SetPlayEnabled(bool enabled) override;
  void PopUpSetupMenu() override;
  void ShowAlert(const std::string& message, const std::string& informative) override;
  void PresentError(const std::string& domain, int code, const std::string& description) override;
  void ShowSheet(const std::string& message, const std::string& informative,
                 const std::string& default_button, const std::string& alternate_button,
                 std::function<void(int code)> on_end) override;
  bool OpenUrl(const std::string& url) override;

  // The user's choices; index 0 of a pop-up is the default entry.
  std::function<void(int, const std::string&)> on_video_selected;
  std::function<void(int, const std::string&)> on_audio_selected;
  std::function<void(MenuItem)> on_menu_item;
  std::function<void()> on_play_button;
  std::function<void()> on_setup_button;
  // The window manager's close: the window stays; the application decides.
  std::function<void()> on_close;

  QAction* action(MenuItem item) { return actions_.at(item); }
  QComboBox* video_pop_up() { return video_; }
  QPushButton* play_button() { return play_button_; }
  QPushButton* setup_button() { return setup_button_; }
  QMenu* setup_menu() { return setup_menu_; }
  QLabel* current_mode_label() { return current_mode_label_; }
  QLabel* logo_label() { return logo_; }
  InternetAccountPanel* account_panel() { return account_panel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  static void Fill(QComboBox* pop_up, const std::vector<std::string>& titles,
                   const std::string& selected);
  void BuildSetupMenu();
  void AddItems(QMenu* menu, std::initializer_list<MenuItem> items);
  void AddSubmenu(QMenu* menu, MenuItem item, std::initializer_list<MenuItem> items);
  void AddCurrentModeItem(QMenu* menu);
  void Register(MenuItem item, QAction* action);

  AppImages images_;
  QLabel* logo_;
  QPushButton* play_button_;
  QPushButton* setup_button_;
  QMenu* setup_menu_;
  QLabel* current_mode_label_ = nullptr;
  QComboBox* video_;
  QComboBox* audio_;
  InternetAccountPanel* account_panel_;
  std::map<MenuItem, QAction*> actions_;
  std::function<void()> on_escape_;
};

#endif  // APP_VIEWS_MAINWINDOW_H_
