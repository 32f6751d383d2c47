#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELREADINESS_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELREADINESS_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace qvjingle {

// Which of a call's channels have become writable, for the threads that
// wait for them. Held by shared pointer: a waiter keeps it alive while it
// waits, so a call that goes meanwhile only closes it (the wait then
// answers false) and never frees what the waiter holds.
//
// Threads: bits are set on the worker thread (the channels' writable
// signals), the JID on the signalling thread, Wait on the player's; every
// member is guarded by the one mutex.
class ChannelReadiness {
 public:
  static constexpr int kSound = 0x02;
  static constexpr int kControl = 0x04;
  static constexpr int kRVideo = 0x81;
  static constexpr int kControlOnly = kControl;
  static constexpr int kHub = kSound | kControl | kRVideo;  // 0x87

  void SetJid(const std::string& jid);
  std::string jid();
  // Bits are added, never cleared, for the life of the call.
  void Add(int bits);
  int flags();
  // Wakes every waiter for good: their waits answer false.
  void Close();

  // True once every bit of `mask` is set, for the JID the channels were
  // made for; false at once for another JID, and when closed or `timeout`
  // passed first.
  bool Wait(const std::string& jid, int mask, std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string jid_;
  int flags_ = 0;
  bool closed_ = false;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELREADINESS_H_
