#include "app/core/PeerPropertyEditController.h"

#include "app/core/PeerPropertyEditView.h"
#include "app/core/ReceiverAddress.h"
#include "base/LogMessage.h"

PeerPropertyEditController::PeerPropertyEditController(PeerPropertyEditView* view) : view_(view) {
  view_->SetController(this);
}

PeerPropertyEditController::~PeerPropertyEditController() {
  view_->SetController(nullptr);
  if (IsOpen()) view_->CloseSheet();
}

void PeerPropertyEditController::edit(const PeerRow* fields, Answer answered) {
  if (IsOpen()) {
    LOG(LS_WARNING) << "The peer sheet is open already: the new one is not shown";
    return;
  }
  cancelled_ = false;
  closed_ = false;
  adding_ = !fields;
  if (fields) {
    saved_fields_ = *fields;
    view_->ShowInfoForm(fields->name, fields->ip, kVersion);
  } else {
    // What an earlier sheet saved must not come back as this one's answer.
    saved_fields_.reset();
    view_->ShowProblem("");
    view_->ShowEditForm(PeerRow{kDefaultName, kDefaultAddress, kDefaultFeature});
  }
  answered_ = answered ? std::move(answered) : [](const std::optional<PeerRow>&) {};
  view_->OpenSheet();
}

void PeerPropertyEditController::done() {
  const PeerRow typed = view_->EditFormFields();
  if (adding_) {
    // A receiver that can never be reached is not listed.
    const std::string problem = ReceiverAddress::Problem(typed.ip);
    view_->ShowProblem(problem);
    if (!problem.empty()) return;
  }
  saved_fields_ = typed;
  closed_ = true;
  view_->CloseSheet();
}

void PeerPropertyEditController::cancel() {
  closed_ = true;
  cancelled_ = true;
  view_->CloseSheet();
}

void PeerPropertyEditController::SheetClosed() {
  if (!IsOpen()) return;
  // Closed by neither button: nothing was chosen.
  if (!closed_) cancelled_ = true;
  // Taken first: the answer may open the sheet again.
  Answer answered = std::move(answered_);
  answered_ = nullptr;
  answered(saved_fields_);
}
