#ifndef APP_CORE_PEERLISTVIEW_H_
#define APP_CORE_PEERLISTVIEW_H_

#include <string>
#include <vector>

#include "app/core/PeerListActions.h"

class PeerListWindowController;

// The peer list window as its controller sees it: the table of receivers,
// the combo box of their names (one item per row, in the same order), the
// login-code field and the window's texts. Everything runs on the interface
// thread.
class PeerListView {
 public:
  virtual ~PeerListView() = default;
  // The view passes the user's actions to the controller (null: none).
  virtual void SetController(PeerListWindowController* controller) = 0;

  // Titled, without close and zoom buttons, centred the first time, shown.
  virtual void ShowWindow(const std::string& title) = 0;
  virtual void HideWindow() = 0;
  // The application's name above the list, the logo and the version label.
  virtual void SetAppInfo(const std::string& name, const std::string& logo_image,
                          const std::string& version) = 0;
  // One line under the list (empty: none).
  virtual void ShowNotice(const std::string& text) = 0;
  // Modal for the user, but returns at once: the caller goes on.
  virtual void ShowAlert(const std::string& message, const std::string& informative) = 0;
  // Takes the alert away if it is still shown.
  virtual void CloseAlert() = 0;

  virtual void AddRow(const PeerRow& row) = 0;
  virtual void RemoveRow(int index) = 0;
  virtual void RemoveAllRows() = 0;
  // The first selected row, or -1.
  virtual int SelectedRow() const = 0;

  virtual void AddServerName(const std::string& name) = 0;
  virtual void RemoveServerName(int index) = 0;
  // Removes every item and empties the box's text.
  virtual void RemoveAllServerNames() = 0;
  virtual void SelectServer(int index) = 0;
  // The chosen item, or -1.
  virtual int SelectedServer() const = 0;

  virtual std::string LoginCode() const = 0;
};

#endif  // APP_CORE_PEERLISTVIEW_H_
