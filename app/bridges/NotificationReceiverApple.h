#ifndef APP_BRIDGES_NOTIFICATIONRECEIVERAPPLE_H_
#define APP_BRIDGES_NOTIFICATIONRECEIVERAPPLE_H_

#include <functional>
#include <string>

#include "app/bridges/UiValue.h"
#include "common/QVNotification.h"

// The core-side half of an interface observer: each post reaches the
// observer as a dictionary, on the posting thread. Observers that touch the
// interface move their work to the interface thread themselves.
class NotificationReceiverApple : public QVNotification {
 public:
  typedef std::function<void(const UiDictionary&)> Observer;

  explicit NotificationReceiverApple(Observer observer) : observer_(std::move(observer)) {}

  void OnNotification(const std::string& name, QVObjMap& data) override;

  // The receiver that the calling thread is delivering through, or null:
  // a receiver removed from inside its own call is freed when the call ends.
  static NotificationReceiverApple* DeliveringOnThisThread();
  // Called instead of destruction by a removal from inside the call.
  void FreeAfterDelivery() { free_after_delivery_ = true; }

 private:
  Observer observer_;
  bool free_after_delivery_ = false;  // only the delivering thread sets and reads it
};

#endif  // APP_BRIDGES_NOTIFICATIONRECEIVERAPPLE_H_
