/*
 * Shows one of two three-field forms, one for editing and one for read-only details, and passes
 * the user's choices to a controller. A Show call fills one form and hides the other, and
 * EditFormFields reads the edited text back. Done and cancel go to the controller, which ends the
 * dialog through CloseSheet, and closing then reports back through SheetClosed.
 */
#include "app/views/PeerPropertyEditSheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/PeerPropertyEditController.h"

PeerPropertyEditSheet::PeerPropertyEditSheet(QWidget* owner) : QDialog(owner) {
  setObjectName("PeerPropertyEdit");
  static const char* const kEditLabels[3] = {"Name", "IP", "Feature"};
  static const char* const kInfoLabels[3] = {"Name", "IP", "Version"};
  auto* layout = new QVBoxLayout(this);
  // The label arrays and the cell arrays share indexes, and ShowEditForm, ShowInfoForm and
  // EditFormFields rely on this order.
  edit_form_ = MakeForm(this, kEditLabels, edit_cells_, false);
  info_form_ = MakeForm(this, kInfoLabels, info_cells_, true);
  // Part of the edit form: the show-info form has nothing to refuse.
  problem_ = new QLabel(edit_form_);
  problem_->setObjectName("problem");
  problem_->setWordWrap(true);
  problem_->hide();
  // The cast holds because MakeForm gives its widget a QFormLayout. With a single argument, addRow
  // lets the message span both columns.
  static_cast<QFormLayout*>(edit_form_->layout())->addRow(problem_);
  auto* buttons = new QHBoxLayout();
  cancel_ = new QPushButton("Cancel", this);
  done_ = new QPushButton("Done", this);
  done_->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(done_);
  layout->addWidget(edit_form_);
  layout->addWidget(info_form_);
  layout->addLayout(buttons);
  connect(done_, &QPushButton::clicked, this, [this] {
    if (controller_) controller_->done();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  // QDialog emits finished for accepting and rejecting alike, so SheetClosed is reached whichever
  // way the dialog ends.
  connect(this, &QDialog::finished, this, [this] {
    if (controller_) controller_->SheetClosed();
  });
}

QWidget* PeerPropertyEditSheet::MakeForm(QWidget* parent, const char* const labels[3],
                                         QLineEdit* cells[3], bool read_only) {
  auto* form = new QWidget(parent);
  auto* layout = new QFormLayout(form);
  for (int i = 0; i < 3; ++i) {
    cells[i] = new QLineEdit(form);
    cells[i]->setReadOnly(read_only);
    layout->addRow(labels[i], cells[i]);
  }
  return form;
}

void PeerPropertyEditSheet::SetController(PeerPropertyEditController* controller) {
  controller_ = controller;
}

void PeerPropertyEditSheet::ShowEditForm(const PeerRow& fields) {
  edit_cells_[0]->setText(QString::fromStdString(fields.name));
  edit_cells_[1]->setText(QString::fromStdString(fields.ip));
  edit_cells_[2]->setText(QString::fromStdString(fields.feature));
  info_form_->hide();
  edit_form_->show();
}

void PeerPropertyEditSheet::ShowInfoForm(const std::string& name, const std::string& ip,
                                         const std::string& version) {
  info_cells_[0]->setText(QString::fromStdString(name));
  info_cells_[1]->setText(QString::fromStdString(ip));
  info_cells_[2]->setText(QString::fromStdString(version));
  edit_form_->hide();
  info_form_->show();
}

PeerRow PeerPropertyEditSheet::EditFormFields() const {
  return PeerRow{edit_cells_[0]->text().toStdString(), edit_cells_[1]->text().toStdString(),
                 edit_cells_[2]->text().toStdString()};
}

void PeerPropertyEditSheet::ShowProblem(const std::string& text) {
  problem_->setText(QString::fromStdString(text));
  // An empty text clears the message and hides its row.
  problem_->setVisible(!text.empty());
}

void PeerPropertyEditSheet::OpenSheet() {
  // open() makes the dialog modal on its owner window and returns at once.
  open();
}

// Calls QDialog::done directly rather than reject(), so closing does not come back to the
// controller as another cancel.
void PeerPropertyEditSheet::CloseSheet() { done(QDialog::Accepted); }

void PeerPropertyEditSheet::reject() {
  // Escape and the close button are the cancel button.
  if (controller_) {
    // The dialog is not closed here: with a controller set, it stays open until CloseSheet is
    // called.
    controller_->cancel();
  } else {
    QDialog::reject();
  }
}
