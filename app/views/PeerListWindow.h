#ifndef APP_VIEWS_PEERLISTWINDOW_H_
#define APP_VIEWS_PEERLISTWINDOW_H_

#include <QWidget>
#include <functional>

#include "app/core/PeerListView.h"
#include "app/views/AppImages.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTableWidget;

// The first window the user sees: the receivers found, the combo box of
// their names, the login-code field and the buttons that log in, play,
// pause, resume, stop, add, remove and exit. The buttons reach the
// controller; everything runs on the Qt main thread.
class PeerListWindow : public QWidget, public PeerListView {
  Q_OBJECT

 public:
  // The logo is a file of `image_folder`.
  explicit PeerListWindow(const std::string& image_folder = AppImages::DefaultFolder());

  void SetController(PeerListWindowController* controller) override;
  void ShowWindow(const std::string& title) override;
  void HideWindow() override;
  void SetAppInfo(const std::string& name, const std::string& logo_image,
                  const std::string& version) override;
  void ShowNotice(const std::string& text) override;
  void ShowAlert(const std::string& message, const std::string& informative) override;
  void CloseAlert() override;
  void AddRow(const PeerRow& row) override;
  void RemoveRow(int index) override;
  void RemoveAllRows() override;
  int SelectedRow() const override;
  void AddServerName(const std::string& name) override;
  void RemoveServerName(int index) override;
  void RemoveAllServerNames() override;
  void SelectServer(int index) override;
  int SelectedServer() const override;
  std::string LoginCode() const override;

  // Closing the window ends the application.
  std::function<void()> on_close;

  QTableWidget* table() { return table_; }
  QComboBox* server_box() { return select_server_; }
  QLineEdit* login_code_field() { return login_code_; }
  QLabel* title_label() { return title_; }
  QLabel* logo_label() { return logo_; }
  QLabel* version_label() { return version_; }
  QLabel* notice_label() { return notice_; }
  // The last alert, or null.
  QMessageBox* alert() { return alert_; }
  // By action: "login", "play", "pause", "resume", "stop", "add", "remove", "exit".
  QPushButton* button(const char* action);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* AddButton(const char* action, const char* text,
                         void (*run)(PeerListWindowController&));
  void ReportSelection();
  void InspectSelection();

  PeerListWindowController* controller_ = nullptr;
  AppImages images_;
  QLabel* title_;
  QLabel* logo_;
  QTableWidget* table_;
  QComboBox* select_server_;
  QLineEdit* login_code_;
  QWidget* buttons_;
  QLabel* version_;
  QLabel* notice_;
  QMessageBox* alert_ = nullptr;
  bool placed_ = false;  // centred once; later shows keep the user's place
};

#endif  // APP_VIEWS_PEERLISTWINDOW_H_
