#include "app/core/PeerPropertyEditController.h"

#include "app/core/PeerPropertyEditView.h"

PeerPropertyEditController::PeerPropertyEditController(PeerPropertyEditView* view) : view_(view) {
  view_->SetController(this);
}

PeerPropertyEditController::~PeerPropertyEditController() { view_->SetController(nullptr); }

std::optional<PeerRow> PeerPropertyEditController::edit(const PeerRow* fields) {
  cancelled_ = false;
  closed_ = false;
  if (fields) {
    saved_fields_ = *fields;
    view_->ShowInfoForm(fields->name, fields->ip, kVersion);
  } else {
    // What an earlier sheet saved must not come back as this one's answer.
    saved_fields_.reset();
    view_->ShowEditForm(PeerRow{kDefaultName, kDefaultAddress, kDefaultFeature});
  }
  view_->RunSheet();
  // The loop can also end with the application: that adds nothing.
  if (!closed_) cancelled_ = true;
  return saved_fields_;
}

void PeerPropertyEditController::done() {
  saved_fields_ = view_->EditFormFields();
  closed_ = true;
  view_->StopModal();
}

void PeerPropertyEditController::cancel() {
  closed_ = true;
  view_->StopModal();
  cancelled_ = true;
}
