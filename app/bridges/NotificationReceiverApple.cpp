/*
 * Converts each post to a dictionary and calls the observer, noting per thread which receiver is
 * delivering so that a removal from inside the call can be put off.
 */
#include "app/bridges/NotificationReceiverApple.h"

#include "app/bridges/UiValueConversion.h"

namespace {
thread_local NotificationReceiverApple* t_delivering = nullptr;
}

NotificationReceiverApple* NotificationReceiverApple::DeliveringOnThisThread() {
  return t_delivering;
}

void NotificationReceiverApple::OnNotification(const std::string& name, QVObjMap& data) {
  UiDictionary dictionary;
  QVObjMapToUiDictionary(data, &dictionary);
  NotificationReceiverApple* outer = t_delivering;
  t_delivering = this;
  // Its destructor also runs when the observer throws. If A's observer posts to B, the mark goes
  // from A to B and back to A.
  struct Restore {
    NotificationReceiverApple* self;
    NotificationReceiverApple* outer;
    ~Restore() {
      t_delivering = outer;
      if (self->free_after_delivery_) delete self;
    }
  } restore{this, outer};
  observer_(dictionary);
}
