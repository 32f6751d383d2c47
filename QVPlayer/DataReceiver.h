#ifndef QVPLAYER_DATARECEIVER_H_
#define QVPLAYER_DATARECEIVER_H_

#include <atomic>
#include <cstddef>

#include "QVPlayer/DataMsgHeader.h"
#include "base/Thread.h"
#include "base/sigslot.h"

class DataManager;
class QVStream;

// The thread that reads a session's incoming data packets and hands each to
// the handler of its ticket, on this thread. A header of another type than a
// data packet has its payload read and dropped, so the stream stays in
// step. A failure of the stream itself is reported to the service's
// listeners and ends the thread; so does a packet whose payload could not be
// read, since the stream is out of step after it.
class DataReceiver : public talk_base::Thread {
 public:
  static constexpr int kPayloadReadTimeoutSeconds = 10;

  // Neither is owned; both must outlive the thread.
  DataReceiver(DataManager* manager, QVStream* stream);
  ~DataReceiver() override;
  DataReceiver(const DataReceiver&) = delete;
  DataReceiver& operator=(const DataReceiver&) = delete;

  // Clears the running flag without waiting; the owner then closes the
  // stream, which ends a blocked read, and Stop joins.
  void RequestStop();

  // Reads and delivers on the calling thread until the stream fails or ends
  // or a stop is asked for. The thread runs this.
  void ReceiveAll();

  // Emitted on the receiver's thread when it ends after a packet failed.
  sigslot::signal1<void*> SignalDone;

 protected:
  void Run() override;

 private:
  enum class HeaderRead { kRead, kRetry, kFailed, kShort };
  enum class PacketRead { kDelivered, kStopped, kFailedInStep, kFailedOutOfStep };

  HeaderRead ReadHeader(DataMsgHeader* header);
  PacketRead ReceivePacket(const DataMsgHeader& header);
  // Reads `length` bytes and drops them; false when the stream failed.
  bool SkipPayload(size_t length);

  DataManager* const manager_;
  QVStream* const stream_;
  std::atomic<bool> running_{true};
};

#endif  // QVPLAYER_DATARECEIVER_H_
