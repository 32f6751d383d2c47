/*
 * Keeps a list of callback and user data pairs under a mutex and calls them for each notice.
 * Deliver works on a copy of the list but asks the live list again before each call, which is what
 * lets a callback change the registrations in the middle of a delivery.
 */
#include "platform/display/ReconfigurationCallbacks.h"

#include <algorithm>

namespace qvplatform {

bool ReconfigurationCallbacks::Add(ReconfigurationCallback callback, void* userData) {
  if (!callback) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const Registration registration{callback, userData};
  if (std::find(registrations_.begin(), registrations_.end(), registration) !=
      registrations_.end()) {
    return false;
  }
  registrations_.push_back(registration);
  return true;
}

bool ReconfigurationCallbacks::Remove(ReconfigurationCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(registrations_.begin(), registrations_.end(),
                      Registration{callback, userData});
  if (it == registrations_.end()) return false;
  registrations_.erase(it);
  return true;
}

bool ReconfigurationCallbacks::IsRegistered(const Registration& registration) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(registrations_.begin(), registrations_.end(), registration) !=
         registrations_.end();
}

// A callback added during the delivery is not in the copy and starts with the next Deliver. The
// outer loop runs over the notices, so the first notice goes round all callbacks before the second
// one starts.
void ReconfigurationCallbacks::Deliver(const std::vector<DisplayNoticeRecord>& notices) {
  std::vector<Registration> snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot = registrations_;
  }
  for (const DisplayNoticeRecord& notice : notices) {
    for (const Registration& registration : snapshot) {
      // One removed by an earlier callback hears nothing more.
      if (IsRegistered(registration)) {
        registration.callback(notice.display, notice.flags, registration.userData);
      }
    }
  }
}

}  // namespace qvplatform
