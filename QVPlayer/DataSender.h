#ifndef QVPLAYER_DATASENDER_H_
#define QVPLAYER_DATASENDER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/CriticalSection.h"
#include "base/Thread.h"
#include "base/sigslot.h"

class QVDataHandler;
class QVStream;

// The thread that writes a session's queued data packets, each behind its
// 8-byte header, in the order they were queued. Queueing copies the packet
// and never waits for the network. The first failed write ends the thread:
// the packet's completion handler hears of it, the packets behind it are
// dropped without events and nothing more is accepted.
class DataSender : public talk_base::Thread {
 public:
  static constexpr int kWriteTimeoutSeconds = 1;

  // `stream` is not owned and must outlive the thread.
  explicit DataSender(QVStream* stream);
  ~DataSender() override;
  DataSender(const DataSender&) = delete;
  DataSender& operator=(const DataSender&) = delete;

  // Copies and queues the packet and wakes the thread; returns `size`, 0 for
  // a size of 0 (nothing queued, no event), -1 once the thread has ended or
  // been told to stop. The caller has checked that the packet fits the
  // header.
  int Queue(int handle, const void* data, int size, QVDataHandler* completion);
  // Clears the running flag and wakes the thread without waiting for it;
  // closing the stream ends a write in progress, Stop joins.
  void RequestStop();

  // Emitted on the sender's thread when it ends after a failed write.
  sigslot::signal1<void*> SignalDone;

 protected:
  void Run() override;

 private:
  struct Packet {
    int handle = 0;
    std::vector<uint8_t> data;
    QVDataHandler* completion = nullptr;  // not owned; may be null
  };

  bool TakeNext(Packet* packet);
  void WaitForPacket();
  // False after a failed write, which has been reported.
  bool Write(const Packet& packet);
  void ReportFailure(const Packet& packet, size_t written, int error);
  // Refuses further packets and drops the queued ones.
  void StopAccepting();

  QVStream* const stream_;
  std::atomic<bool> running_{true};
  // Callers of Queue on any thread, the sender's thread taking packets.
  talk_base::CriticalSection queue_lock_;  // guards queue_ and accepting_
  std::deque<Packet> queue_;
  bool accepting_ = true;
};

#endif  // QVPLAYER_DATASENDER_H_
