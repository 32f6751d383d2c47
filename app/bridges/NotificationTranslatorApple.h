#ifndef APP_BRIDGES_NOTIFICATIONTRANSLATORAPPLE_H_
#define APP_BRIDGES_NOTIFICATIONTRANSLATORAPPLE_H_

#include <mutex>
#include <set>
#include <string>

#include "app/bridges/NotificationReceiverApple.h"
#include "app/bridges/UiValue.h"

class NotificationManager;

// The interface's door to the notification center: observers registered
// here hear posts as dictionaries; posts made here reach the core's option
// sets and receivers synchronously on the caller's thread.
class NotificationTranslatorApple {
 public:
  typedef NotificationReceiverApple* Handle;

  // The center is not owned; the application passes the process's one.
  explicit NotificationTranslatorApple(NotificationManager* center);
  // Removes and frees every receiver still registered.
  ~NotificationTranslatorApple();
  NotificationTranslatorApple(const NotificationTranslatorApple&) = delete;
  NotificationTranslatorApple& operator=(const NotificationTranslatorApple&) = delete;

  Handle AddNotification(const std::string& name, NotificationReceiverApple::Observer observer);
  // Final: the observer is never called again once this returns, and the
  // receiver is freed (after its own call, when it removes itself).
  void RemoveNotification(const std::string& name, Handle handle);
  // False, logged, when a receiver of the post threw: the interface thread
  // never unwinds through the event loop.
  bool PostNotification(const std::string& name, const UiDictionary& data);

 private:
  NotificationManager* const center_;
  std::mutex lock_;  // guards registrations_
  std::set<std::pair<std::string, Handle>> registrations_;
};

#endif  // APP_BRIDGES_NOTIFICATIONTRANSLATORAPPLE_H_
