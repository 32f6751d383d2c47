#ifndef APP_CORE_PEERLISTVIEW_H_
#define APP_CORE_PEERLISTVIEW_H_

#include <string>

// What the application controller asks of the peer list window.
class PeerListView {
 public:
  virtual ~PeerListView() = default;
  // Titled, without close and zoom buttons, centred, shown.
  virtual void ShowWindow(const std::string& title) = 0;
  // One line under the list (empty: none).
  virtual void ShowNotice(const std::string& text) = 0;
  virtual void AddReceiver(const std::string& name, const std::string& address,
                           const std::string& feature) = 0;
};

#endif  // APP_CORE_PEERLISTVIEW_H_
