#ifndef APP_VIEWS_INTERNETACCOUNTPANEL_H_
#define APP_VIEWS_INTERNETACCOUNTPANEL_H_

#include <QWidget>
#include <functional>

#include "app/core/InternetAccountView.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The main window's internet account panel: the account id field, the
// password field (its text is never shown), the login button and the
// status text. Runs on the Qt main thread.
class InternetAccountPanel : public QWidget, public InternetAccountView {
  Q_OBJECT

 public:
  explicit InternetAccountPanel(QWidget* parent = nullptr);

  std::string AccountId() const override;
  std::string Password() const override;
  void SetStatusText(const std::string& text, StatusColour colour) override;

  // The login button.
  std::function<void()> on_login;

  QLineEdit* id_field() { return id_; }
  QLineEdit* password_field() { return password_; }
  QPushButton* login_button() { return login_; }
  QLabel* status_label() { return status_; }

 private:
  QLineEdit* id_;
  QLineEdit* password_;
  QPushButton* login_;
  QLabel* status_;
};

#endif  // APP_VIEWS_INTERNETACCOUNTPANEL_H_
