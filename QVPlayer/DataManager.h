#ifndef QVPLAYER_DATAMANAGER_H_
#define QVPLAYER_DATAMANAGER_H_

#include <atomic>

#include "base/sigslot.h"

// Carries opaque byte packets on a session's data streams. This is its
// start-up state; the session's sender, receiver and tables build on it.
class DataManager : public sigslot::has_slots<> {
 public:
  DataManager() = default;
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;
  ~DataManager() override = default;

  // Clears the channels flag and starts sender handles at 1; true.
  bool Init();

 private:
  std::atomic<bool> channels_added_{false};
  std::atomic<int> next_handle_{1};
};

#endif  // QVPLAYER_DATAMANAGER_H_
