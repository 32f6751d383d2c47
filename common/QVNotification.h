#ifndef COMMON_QVNOTIFICATION_H_
#define COMMON_QVNOTIFICATION_H_

#include <string>

#include "common/QVObj.h"

// A receiver of NotificationManager posts. It is called on the posting
// thread with the poster's own map, which it may change: later receivers and
// the poster see the change.
class QVNotification {
 public:
  virtual void OnNotification(const std::string& name, QVObjMap& data) = 0;
  virtual ~QVNotification() = default;
};

#endif  // COMMON_QVNOTIFICATION_H_
