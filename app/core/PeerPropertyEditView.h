#ifndef APP_CORE_PEERPROPERTYEDITVIEW_H_
#define APP_CORE_PEERPROPERTYEDITVIEW_H_

#include <string>

#include "app/core/PeerListActions.h"

class PeerPropertyEditController;

// The peer editing sheet as its controller sees it: an edit form (name,
// address, feature) for adding a receiver and a show-info form (name,
// address, version) for showing one. The sheet belongs to the window it
// was made on. Everything runs on the interface thread.
class PeerPropertyEditView {
 public:
  virtual ~PeerPropertyEditView() = default;
  // The sheet's done and cancel buttons and its close reach the controller
  // (null: none).
  virtual void SetController(PeerPropertyEditController* controller) = 0;
  // Shows the edit form with these values.
  virtual void ShowEditForm(const PeerRow& fields) = 0;
  virtual void ShowInfoForm(const std::string& name, const std::string& ip,
                            const std::string& version) = 0;
  // The edit form's three texts as they are now.
  virtual PeerRow EditFormFields() const = 0;
  // One line on the edit form that says what is wrong with what was typed
  // (empty: none).
  virtual void ShowProblem(const std::string& text) = 0;
  // Shows the sheet modal on its window and returns at once, without an
  // event loop of its own. Once it has closed, by CloseSheet or by the
  // user, the view calls the controller's SheetClosed.
  virtual void OpenSheet() = 0;
  virtual void CloseSheet() = 0;
};

#endif  // APP_CORE_PEERPROPERTYEDITVIEW_H_
