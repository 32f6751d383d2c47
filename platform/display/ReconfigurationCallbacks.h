// The registered reconfiguration callbacks of one DisplayServices, and their
// delivery. Registration may happen on any thread, also from a callback.
#pragma once

#include <mutex>
#include <vector>

#include "platform/display/DisplayLayout.h"
#include "platform/display/DisplayServices.h"

namespace qvplatform {

class ReconfigurationCallbacks {
 public:
  bool Add(ReconfigurationCallback callback, void* userData);
  bool Remove(ReconfigurationCallback callback, void* userData);
  // Calls every callback registered at the moment, once per notice, in order.
  // Callbacks run without the lock held, so they may register and remove.
  void Deliver(const std::vector<DisplayNoticeRecord>& notices);

 private:
  struct Registration {
    ReconfigurationCallback callback;
    void* userData;
    bool operator==(const Registration& other) const {
      return callback == other.callback && userData == other.userData;
    }
  };
  bool IsRegistered(const Registration& registration);

  std::mutex mutex_;  // guards registrations_
  std::vector<Registration> registrations_;
};

}  // namespace qvplatform
