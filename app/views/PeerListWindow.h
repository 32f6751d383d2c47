#ifndef APP_VIEWS_PEERLISTWINDOW_H_
#define APP_VIEWS_PEERLISTWINDOW_H_

#include <QWidget>
#include <functional>

#include "app/core/PeerListView.h"

class QComboBox;
class QLabel;
class QTableWidget;

// The first window the user sees: the receivers found, with the title
// above them. Login, play and the edit sheet extend it.
class PeerListWindow : public QWidget, public PeerListView {
  Q_OBJECT

 public:
  PeerListWindow();

  void ShowWindow(const std::string& title) override;
  void ShowNotice(const std::string& text) override;
  void AddReceiver(const std::string& name, const std::string& address,
                   const std::string& feature) override;

  // Closing the window ends the application.
  std::function<void()> on_close;

  QTableWidget* table() { return table_; }
  QLabel* title_label() { return title_; }
  QLabel* notice_label() { return notice_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* title_;
  QTableWidget* table_;
  QComboBox* select_server_;
  QLabel* notice_;
};

#endif  // APP_VIEWS_PEERLISTWINDOW_H_
