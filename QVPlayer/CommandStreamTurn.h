#ifndef QVPLAYER_COMMANDSTREAMTURN_H_
#define QVPLAYER_COMMANDSTREAMTURN_H_

#include <condition_variable>
#include <mutex>

// Gives a shared stream to one command exchange at a time. A waiter gives
// up after its time-out, so a stalled exchange cannot hold the others
// forever. (A timed mutex would do, but its timed lock is invisible to the
// thread sanitizer.)
class CommandStreamTurn {
 public:
  CommandStreamTurn() = default;
  CommandStreamTurn(const CommandStreamTurn&) = delete;
  CommandStreamTurn& operator=(const CommandStreamTurn&) = delete;

  // True once the turn is the caller's; false when `milliseconds` passed.
  bool Take(int milliseconds);
  // Ends the caller's turn and wakes the next waiter.
  void Give();

 private:
  std::mutex lock_;  // guards taken_
  std::condition_variable given_;
  bool taken_ = false;
};

#endif  // QVPLAYER_COMMANDSTREAMTURN_H_
