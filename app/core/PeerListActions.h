#ifndef APP_CORE_PEERLISTACTIONS_H_
#define APP_CORE_PEERLISTACTIONS_H_

#include <memory>
#include <string>

class BelongingsRecordApple;

// One row of the peer list's table, as the editing sheet shows it.
struct PeerRow {
  std::string name;
  std::string ip;
  std::string feature;  // "Desktop" or "Cam"
};

// A listed receiver: the peer list owns it; the application keeps the
// chosen one while it uses it, so a row removed meanwhile frees nothing in
// use.
typedef std::shared_ptr<BelongingsRecordApple> PeerRecordRef;

// The application's actions that the peer list window calls, on the
// interface thread.
class PeerListActions {
 public:
  virtual ~PeerListActions() = default;
  virtual void CurrentRecord(const PeerRecordRef& record) = 0;
  virtual void CurrentRecordItem(const PeerRow& row) = 0;
  virtual void GetResolution(const PeerRecordRef& record) = 0;
  virtual void CheckLoginCode(const PeerRecordRef& record) = 0;
  virtual void PlayPeerMedia(const PeerRecordRef& record) = 0;
  virtual void StopPeerMedia() = 0;
  virtual void SuspendPeerMedia() = 0;
  virtual void ResumePeerMedia() = 0;
  // Stores or removes the settings and ends the application.
  virtual void ExitApp() = 0;
};

// What the application asks of the peer list, on the interface thread.
class PeerListControl {
 public:
  virtual ~PeerListControl() = default;
  virtual void ShowList() = 0;
  virtual void HideList() = 0;
  // Forgets every receiver; discovery lists them again.
  virtual void ClearRecord() = 0;
  // A receiver's address is one that discovery or the user listed.
  virtual bool IsListedAddress(const std::string& address) const = 0;
};

#endif  // APP_CORE_PEERLISTACTIONS_H_
