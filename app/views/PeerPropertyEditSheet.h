#ifndef APP_VIEWS_PEERPROPERTYEDITSHEET_H_
#define APP_VIEWS_PEERPROPERTYEDITSHEET_H_

#include <QDialog>

#include "app/core/PeerPropertyEditView.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The peer editing sheet: a dialog modal on its owner window, opened with
// open() (no nested event loop), with the edit form (name, address,
// feature) or the show-info form (name, address, version), and done and
// cancel. Escape and the window's close are cancel. Runs on the Qt main
// thread.
class PeerPropertyEditSheet : public QDialog, public PeerPropertyEditView {
  Q_OBJECT

 public:
  explicit PeerPropertyEditSheet(QWidget* owner);

  void SetController(PeerPropertyEditController* controller) override;
  void ShowEditForm(const PeerRow& fields) override;
  void ShowInfoForm(const std::string& name, const std::string& ip,
                    const std::string& version) override;
  PeerRow EditFormFields() const override;
  void ShowProblem(const std::string& text) override;
  void OpenSheet() override;
  void CloseSheet() override;

  // The edit form's cells: name, address, feature.
  QLineEdit* edit_cell(int index) { return edit_cells_[index]; }
  // The show-info form's cells: name, address, version.
  QLineEdit* info_cell(int index) { return info_cells_[index]; }
  QPushButton* done_button() { return done_; }
  QPushButton* cancel_button() { return cancel_; }
  QWidget* edit_form() { return edit_form_; }
  QWidget* info_form() { return info_form_; }
  // The edit form's line that says what is wrong with the typed address.
  QLabel* problem_label() { return problem_; }

 public Q_SLOTS:
  void reject() override;

 private:
  static QWidget* MakeForm(QWidget* parent, const char* const labels[3], QLineEdit* cells[3],
                           bool read_only);

  PeerPropertyEditController* controller_ = nullptr;
  QWidget* edit_form_;
  QWidget* info_form_;
  QLineEdit* edit_cells_[3];
  QLineEdit* info_cells_[3];
  QLabel* problem_;
  QPushButton* done_;
  QPushButton* cancel_;
};

#endif  // APP_VIEWS_PEERPROPERTYEDITSHEET_H_
