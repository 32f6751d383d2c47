#ifndef QVPLAYER_JINGLEDOMAIN_SESSION_PSEUDOTCPCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_SESSION_PSEUDOTCPCHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/CriticalSection.h"
#include "base/MessageHandler.h"
#include "base/StreamInterface.h"
#include "base/sigslot.h"

struct _PseudoTcpSocket;
struct _GSource;

namespace talk_base {
class Thread;
}

namespace cricket {

class BaseSession;
class TransportChannel;

// A reliable byte stream over one transport channel of a session: libnice's
// pseudo-TCP socket, fed with the transport's packets and clocked by a
// timeout on the worker thread's GLib main context. The session's initiator
// opens the connection once the transport is writable; the other side
// listens.
//
// Received bytes are taken out of the socket as soon as it has them and kept
// here (up to kReceiveLimit), and a peer's FIN is let into the socket only
// once every byte before it has arrived and been taken: the socket answers
// end-of-stream to every read after a FIN, buffered bytes or not, so this is
// what keeps a close from losing the last bytes sent before it.
//
// Threads: construct, Connect and destroy on any thread but the worker and
// the stream thread (Connect and the destructor wait for the worker). The
// transport's signals, the packets and the clock are handled on the session's
// worker thread, whose socket server must be a talk_base::GlibSocketServer.
// GetStream's stream may be read, written and closed on any thread; its
// events (SE_OPEN|SE_READ|SE_WRITE once connected, SE_READ, SE_WRITE,
// SE_CLOSE when the peer closed or the connection failed) are posted to the
// stream thread and emitted there. Destroy the channel after the stream
// thread has stopped, or on it. One lock guards the socket and every field.
// The session must outlive the channel.
class PseudoTcpChannel : public sigslot::has_slots<>, public talk_base::MessageHandler {
 public:
  // Bytes kept for the reader before the socket is left to fill (and its
  // window to close).
  static constexpr size_t kReceiveLimit = 1 << 20;

  PseudoTcpChannel(talk_base::Thread* stream_thread, BaseSession* session);
  ~PseudoTcpChannel() override;
  PseudoTcpChannel(const PseudoTcpChannel&) = delete;
  PseudoTcpChannel& operator=(const PseudoTcpChannel&) = delete;

  // Asks the session for the transport channel (content, name) and starts
  // the socket on the worker. False when the session has no such channel,
  // the worker does not run, or Connect was called before.
  bool Connect(const std::string& content_name, const std::string& channel_name);

  // The channel's stream; lives as long as the channel.
  talk_base::StreamInterface* GetStream();

  // The transport channel's writable state, on the worker thread: once at
  // Connect and at every change.
  sigslot::signal1<bool> SignalTransportWritable;

  void OnMessage(talk_base::Message* msg) override;

 private:
  class Stream;
  enum State { kIdle, kConnecting, kOpen, kClosed };
  enum MessageId { kMsgConnect = 1, kMsgDestroy, kMsgKick, kMsgEvent };

  // Worker side.
  void ConnectOnWorker(const std::string& content_name, const std::string& channel_name,
                       bool* connected);
  void DestroyOnWorker();
  void OnWritableState(TransportChannel* transport);
  void OnReadPacket(TransportChannel* transport, const char* data, size_t length);
  void OnClock();
  void AdjustClockLocked();
  void FlushOutgoing();
  void FlushOutgoingTo(TransportChannel* transport);
  bool AcceptsPacketLocked(const char* data, size_t length) const;

  // The socket's callbacks, run within socket calls, under the lock.
  friend struct PseudoTcpCallbacksOf;
  void OnSocketOpened();
  void OnSocketWritable();
  void OnSocketClosed(uint32_t error);
  void OnSocketPacket(const char* buffer, uint32_t length);

  // Under the lock.
  void AfterSocketWorkLocked();
  void DrainSocketLocked();
  void CheckPeerClosedLocked();
  void PostEventLocked(int events, int error);
  void KickWorker();

  // Stream side, any thread.
  talk_base::StreamState GetStreamState();
  talk_base::StreamResult ReadStream(void* buffer, size_t length, size_t* read, int* error);
  talk_base::StreamResult WriteStream(const void* data, size_t length, size_t* written,
                                      int* error);
  void CloseStream();

  talk_base::Thread* const stream_thread_;
  BaseSession* const session_;
  talk_base::Thread* const worker_thread_;
  std::unique_ptr<Stream> stream_;

  talk_base::CriticalSection lock_;
  State state_ = kIdle;
  bool connect_requested_ = false;
  bool connect_sent_ = false;
  std::string content_name_;
  std::string channel_name_;
  TransportChannel* transport_ = nullptr;  // worker thread only
  _PseudoTcpSocket* socket_ = nullptr;
  _GSource* clock_ = nullptr;
  uint32_t clock_due_ = 0;
  // Packets the socket wrote; sent by the worker after each socket call, in
  // order, so the transport is only ever used there.
  std::deque<std::vector<char>> outgoing_;
  // The acknowledgement number of the last packet written: how far the
  // peer's bytes have arrived in order.
  uint32_t acknowledged_ = 0;
  bool acknowledged_known_ = false;
  std::deque<char> received_;
  bool drain_stalled_ = false;    // received_ was full when the socket had more
  bool peer_closed_ = false;      // the socket answered end-of-stream
  bool failed_ = false;           // reset or aborted
  int error_ = 0;
  bool close_reported_ = false;
  bool locally_closed_ = false;
  bool kick_pending_ = false;
  bool peer_fin_answered_ = false;
  int pending_events_ = 0;       // posted to the stream thread, not yet emitted
  int pending_error_ = 0;
};

}  // namespace cricket

#endif  // QVPLAYER_JINGLEDOMAIN_SESSION_PSEUDOTCPCHANNEL_H_
