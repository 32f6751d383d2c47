#ifndef APP_BRIDGES_NOTIFICATIONINFO_H_
#define APP_BRIDGES_NOTIFICATIONINFO_H_

// Carries a raw pointer of the core (a domain handle, a peer's byte buffer)
// through the interface's values. It never owns what it points at.
struct NotificationInfo {
  void* Data = nullptr;
};

#endif  // APP_BRIDGES_NOTIFICATIONINFO_H_
