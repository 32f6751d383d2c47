/*
 * Lays out the account form and gives its contents to whoever holds the InternetAccountView. The
 * panel does no login itself: a click runs on_login, the owner reads AccountId() and Password(),
 * and the outcome comes back through SetStatusText().
 */
#include "app/views/InternetAccountPanel.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

InternetAccountPanel::InternetAccountPanel(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout(this);
  id_ = new QLineEdit(this);
  id_->setObjectName("GmailIDTextField");
  password_ = new QLineEdit(this);
  password_->setObjectName("GmailPasswordTextField");
  password_->setEchoMode(QLineEdit::Password);
  login_ = new QPushButton("Login", this);
  login_->setObjectName("loginGmailButton");
  status_ = new QLabel(this);
  status_->setObjectName("loginStatusTextField");
  form->addRow("Account", id_);
  form->addRow("Password", password_);
  form->addRow(login_, status_);
  connect(login_, &QPushButton::clicked, this, [this] {
    // Tested at each click, so on_login may be set after construction or left empty.
    if (on_login) on_login();
  });
}

std::string InternetAccountPanel::AccountId() const { return id_->text().toStdString(); }

std::string InternetAccountPanel::Password() const { return password_->text().toStdString(); }

// Any colour other than kBlue shows as red.
void InternetAccountPanel::SetStatusText(const std::string& text, StatusColour colour) {
  status_->setText(QString::fromStdString(text));
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, colour == StatusColour::kBlue ? Qt::blue : Qt::red);
  status_->setPalette(palette);
}
