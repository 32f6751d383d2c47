#ifndef APP_CORE_PEERPROPERTYEDITCONTROLLER_H_
#define APP_CORE_PEERPROPERTYEDITCONTROLLER_H_

#include <functional>
#include <optional>

#include "app/core/PeerListActions.h"

class PeerPropertyEditView;

// The peer editing sheet: adds a receiver by hand (the edit form, filled
// with defaults) or shows the chosen one (the show-info form). Everything
// runs on the interface thread. The sheet answers once it has closed,
// never inside a nested event loop: the caller goes on in its answer.
class PeerPropertyEditController {
 public:
  static constexpr const char* kDefaultName = "Test";
  // A private address the user replaces with the receiver's.
  static constexpr const char* kDefaultAddress = "192.168.1.100";
  static constexpr const char* kDefaultFeature = "PushDesktop";
  static constexpr const char* kVersion = "1.2.5";

  // The saved fields: the edit form's on done, the shown row for a
  // show-info sheet, none when an add was cancelled.
  typedef std::function<void(const std::optional<PeerRow>& saved)> Answer;

  // The view is not owned and outlives the controller. A sheet still open
  // when the controller goes is closed without an answer.
  explicit PeerPropertyEditController(PeerPropertyEditView* view);
  ~PeerPropertyEditController();
  PeerPropertyEditController(const PeerPropertyEditController&) = delete;
  PeerPropertyEditController& operator=(const PeerPropertyEditController&) = delete;

  // With fields, shows them; without, offers the add form, whose done
  // keeps the sheet open and says why while the address is neither an IPv4
  // address nor a host name. Returns at once;
  // `answered` runs when the sheet has closed. While a sheet is open, a
  // second one is refused (it could only come from outside the sheet's
  // modality) and never answered.
  void edit(const PeerRow* fields, Answer answered);
  void done();
  void cancel();
  // The view's report that the sheet has closed, however it was closed.
  void SheetClosed();
  bool wasCancelled() const { return cancelled_; }
  bool IsOpen() const { return static_cast<bool>(answered_); }

 private:
  PeerPropertyEditView* const view_;
  bool cancelled_ = false;
  bool closed_ = false;  // done() or cancel() ended this run of the sheet
  bool adding_ = false;  // the edit form is shown
  std::optional<PeerRow> saved_fields_;
  Answer answered_;  // set while the sheet is open
};

#endif  // APP_CORE_PEERPROPERTYEDITCONTROLLER_H_
