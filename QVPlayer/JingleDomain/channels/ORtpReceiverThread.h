#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_ORTPRECEIVERTHREAD_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_ORTPRECEIVERTHREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "QVPlayer/JingleDomain/channels/LoopbackUdpSocket.h"

struct _RtpSession;
struct _SessionSet;

namespace qvjingle {

class MediaChannel;

// A receive-only RTP session on a thread of its own that hands every
// payload it receives to a media channel (OnRtpPayload). The session reads
// a loopback socket connected to the port of the one end allowed to feed
// it.
//
// Threads: the loop runs on the thread; each turn waits for the RTP
// library's scheduler to report the session due, at most 100 ms, so the
// stop flag is seen within that, and then reads what is due. OnRtpPayload may wait (for a free frame
// slot): the channel must release such waits (close its slots) before the
// thread is stopped. Stop and the destructor set the stop flag and join.
class ORtpReceiverThread {
 public:
  ORtpReceiverThread(MediaChannel* channel, uint16_t feeder_port, int payload_type,
                     uint32_t time_stamp_step);
  ~ORtpReceiverThread();
  ORtpReceiverThread(const ORtpReceiverThread&) = delete;
  ORtpReceiverThread& operator=(const ORtpReceiverThread&) = delete;

  bool ok() const { return thread_.joinable(); }
  // The session's port, where the feeder sends.
  uint16_t port() const { return socket_.port(); }
  void Stop();

 private:
  void Run();
  void ReceiveOnce();

  MediaChannel* const channel_;
  const uint32_t time_stamp_step_;
  LoopbackUdpSocket socket_;
  LoopbackUdpSocket rtcp_socket_;
  _RtpSession* session_ = nullptr;
  _SessionSet* session_set_ = nullptr;
  uint32_t time_stamp_ = 0;  // the thread's alone
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_ORTPRECEIVERTHREAD_H_
