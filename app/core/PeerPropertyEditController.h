#ifndef APP_CORE_PEERPROPERTYEDITCONTROLLER_H_
#define APP_CORE_PEERPROPERTYEDITCONTROLLER_H_

#include <optional>

#include "app/core/PeerListActions.h"

class PeerPropertyEditView;

// The peer editing sheet: adds a receiver by hand (the edit form, filled
// with defaults) or shows the chosen one (the show-info form). Everything
// runs on the interface thread; edit() runs the sheet's nested loop, in
// which the view calls done() or cancel().
class PeerPropertyEditController {
 public:
  static constexpr const char* kDefaultName = "Test";
  // A private address the user replaces with the receiver's.
  static constexpr const char* kDefaultAddress = "192.168.1.100";
  static constexpr const char* kDefaultFeature = "PushDesktop";
  static constexpr const char* kVersion = "1.2.5";

  // The view is not owned and outlives the controller.
  explicit PeerPropertyEditController(PeerPropertyEditView* view);
  ~PeerPropertyEditController();
  PeerPropertyEditController(const PeerPropertyEditController&) = delete;
  PeerPropertyEditController& operator=(const PeerPropertyEditController&) = delete;

  // With fields, shows them; without, offers the add form. Returns the saved
  // fields once the sheet is closed: the edit form's on done, none when
  // cancelled.
  std::optional<PeerRow> edit(const PeerRow* fields);
  void done();
  void cancel();
  bool wasCancelled() const { return cancelled_; }

 private:
  PeerPropertyEditView* const view_;
  bool cancelled_ = false;
  bool closed_ = false;  // done() or cancel() ended this run of the sheet
  std::optional<PeerRow> saved_fields_;
};

#endif  // APP_CORE_PEERPROPERTYEDITCONTROLLER_H_
