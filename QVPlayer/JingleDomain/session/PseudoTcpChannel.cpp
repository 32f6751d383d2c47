/*
 * Runs a libnice pseudo-TCP socket over a session's transport channel and offers it as a byte
 * stream. Transport packets and clock ticks enter the socket on the worker thread;
 * AfterSocketWorkLocked then takes out received bytes, handles a close and sets the next clock.
 * Packets the socket writes are queued in outgoing_ and sent by FlushOutgoing after the lock is
 * released. Stream calls work on the same socket and buffers under the lock and leave sending and
 * clocking to the worker through KickWorker. Events travel the other way, merged in
 * pending_events_ and emitted on the stream thread.
 */
#include "QVPlayer/JingleDomain/session/PseudoTcpChannel.h"

#include <glib.h>
#include <nice/pseudotcp.h>

#include <algorithm>
#include <cerrno>

#include "QVPlayer/JingleDomain/session/BaseSession.h"
#include "QVPlayer/JingleDomain/session/TransportChannel.h"
#include "base/GlibSocketServer.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/Thread.h"

namespace cricket {

namespace {

// Both ends of a channel talk over their own transport channel, so one
// conversation number serves every channel.
constexpr guint32 kConversation = 1;

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days; compare two of them only
// by their difference, as AdjustClockLocked does.
uint32_t NowMs() { return static_cast<uint32_t>(g_get_monotonic_time() / 1000); }

// Null when the worker's socket server is of another kind. ConnectOnWorker refuses to start then,
// because g_source_attach takes a null context as the process's default one and the clock would
// run on the wrong thread.
_GMainContext* ContextOf(talk_base::Thread* worker) {
  auto* glib = dynamic_cast<talk_base::GlibSocketServer*>(worker->socketserver());
  return glib ? glib->context() : nullptr;
}

struct ConnectRequest {
  std::string content_name;
  std::string channel_name;
  bool connected = false;
  bool handled = false;
};

}  // namespace

// The libnice callbacks, turned into calls of the channel.
struct PseudoTcpCallbacksOf {
  static PseudoTcpChannel* Of(gpointer data) { return static_cast<PseudoTcpChannel*>(data); }
  static void Opened(PseudoTcpSocket*, gpointer data) { Of(data)->OnSocketOpened(); }
  static void Readable(PseudoTcpSocket*, gpointer data) { Of(data)->DrainSocketLocked(); }
  static void Writable(PseudoTcpSocket*, gpointer data) { Of(data)->OnSocketWritable(); }
  static void Closed(PseudoTcpSocket*, guint32 error, gpointer data) {
    Of(data)->OnSocketClosed(error);
  }
  // The packet is only queued, since this runs inside a socket call with the lock held and perhaps
  // on a reader's or writer's thread. Success is reported at once; a later loss is made good by
  // the socket's own retransmission.
  static PseudoTcpWriteResult Write(PseudoTcpSocket*, const gchar* buffer, guint32 length,
                                    gpointer data) {
    Of(data)->OnSocketPacket(buffer, length);
    return WR_SUCCESS;
  }
  static gboolean Clock(gpointer data) {
    Of(data)->OnClock();
    return G_SOURCE_REMOVE;
  }
};

// The stream face handed to the stream thread's owner.
class PseudoTcpChannel::Stream : public talk_base::StreamInterface {
 public:
  explicit Stream(PseudoTcpChannel* channel) : channel_(channel) {}
  talk_base::StreamState GetState() const override { return channel_->GetStreamState(); }
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override {
    return channel_->ReadStream(buffer, length, read, error);
  }
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override {
    return channel_->WriteStream(data, length, written, error);
  }
  void Close() override { channel_->CloseStream(); }

 private:
  PseudoTcpChannel* const channel_;
};

PseudoTcpChannel::PseudoTcpChannel(talk_base::Thread* stream_thread, BaseSession* session)
    : stream_thread_(stream_thread),
      session_(session),
      worker_thread_(session->worker_thread()),
      stream_(new Stream(this)) {}

// The kMsgDestroy handler sets the flag, so false after Send means that the worker did not take
// the message. The queues are cleared after the teardown, so no kick or event message is left
// pointing at a destroyed channel.
PseudoTcpChannel::~PseudoTcpChannel() {
  talk_base::TypedMessageData<bool> handled(false);
  worker_thread_->Send(this, kMsgDestroy, &handled);
  // A worker that no longer runs iterates nothing: tearing down here races
  // with nobody.
  if (!handled.data()) DestroyOnWorker();
  worker_thread_->Clear(this);
  stream_thread_->Clear(this);
}

bool PseudoTcpChannel::Connect(const std::string& content_name,
                               const std::string& channel_name) {
  {
    talk_base::CritScope lock(&lock_);
    // The flag is set before the outcome is known and is not taken back: after a failed Connect a
    // second one returns false too.
    if (connect_requested_) return false;
    connect_requested_ = true;
  }
  // The request can live on this stack because Send waits for the worker. `connected` starts false
  // and stays so unless ConnectOnWorker gets to its end.
  talk_base::TypedMessageData<ConnectRequest> request(
      ConnectRequest{content_name, channel_name, false, false});
  worker_thread_->Send(this, kMsgConnect, &request);
  return request.data().connected;
}

talk_base::StreamInterface* PseudoTcpChannel::GetStream() { return stream_.get(); }

void PseudoTcpChannel::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case kMsgConnect: {
      auto* request = static_cast<talk_base::TypedMessageData<ConnectRequest>*>(msg->pdata);
      ConnectOnWorker(request->data().content_name, request->data().channel_name,
                      &request->data().connected);
      break;
    }
    case kMsgDestroy:
      DestroyOnWorker();
      static_cast<talk_base::TypedMessageData<bool>*>(msg->pdata)->data() = true;
      break;
    case kMsgKick: {
      {
        talk_base::CritScope lock(&lock_);
        // Reset before the work, under the same lock, so a read or write that comes after this
        // block posts a new kick instead of relying on this one.
        kick_pending_ = false;
        AfterSocketWorkLocked();
      }
      FlushOutgoing();
      break;
    }
    case kMsgEvent: {
      int events = 0;
      int error = 0;
      {
        // Events and error are taken together under the lock but emitted without it, so a handler
        // may call Read, Write or Close on the stream directly.
        talk_base::CritScope lock(&lock_);
        std::swap(events, pending_events_);
        std::swap(error, pending_error_);
      }
      if (events != 0) stream_->SignalEvent(stream_.get(), events, error);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- worker

void PseudoTcpChannel::ConnectOnWorker(const std::string& content_name,
                                       const std::string& channel_name, bool* connected) {
  if (ContextOf(worker_thread_) == nullptr) {
    LOG(LS_ERROR) << "PseudoTcpChannel: the worker thread has no GLib main context";
    return;
  }
  TransportChannel* transport = session_->CreateChannel(content_name, channel_name);
  if (transport == nullptr) {
    LOG(LS_ERROR) << "PseudoTcpChannel: no transport channel " << content_name << "/"
                  << channel_name;
    return;
  }
  PseudoTcpCallbacks callbacks = {this,
                                  &PseudoTcpCallbacksOf::Opened,
                                  &PseudoTcpCallbacksOf::Readable,
                                  &PseudoTcpCallbacksOf::Writable,
                                  &PseudoTcpCallbacksOf::Closed,
                                  &PseudoTcpCallbacksOf::Write};
  {
    // The socket and its names are in place before the transport's signals are connected below; a
    // packet arriving without a socket would be dropped.
    talk_base::CritScope lock(&lock_);
    content_name_ = content_name;
    channel_name_ = channel_name;
    transport_ = transport;
    socket_ = pseudo_tcp_socket_new(kConversation, &callbacks);
    // Small writes (control messages) go out at once.
    g_object_set(socket_, "no-delay", TRUE, nullptr);
    state_ = kConnecting;
  }
  transport->SignalReadPacket.connect(this, &PseudoTcpChannel::OnReadPacket);
  transport->SignalWritableState.connect(this, &PseudoTcpChannel::OnWritableState);
  *connected = true;
  // The transport may have become writable before the signal was connected, so its present state
  // is handled by hand; otherwise an initiator could wait for a change that does not come.
  OnWritableState(transport);
}

void PseudoTcpChannel::DestroyOnWorker() {
  TransportChannel* transport = nullptr;
  {
    talk_base::CritScope lock(&lock_);
    // The clock's callback holds a bare `this`, so a pending source must go before the channel
    // does.
    if (clock_ != nullptr) {
      g_source_destroy(clock_);
      clock_ = nullptr;
    }
    if (socket_ != nullptr) {
      // A peer still connected hears of the end at once (a reset), rather
      // than after its retransmissions give up.
      if (!failed_ && !pseudo_tcp_socket_is_closed(socket_)) pseudo_tcp_socket_close(socket_, TRUE);
      g_object_unref(socket_);
      socket_ = nullptr;
    }
    state_ = kClosed;
    // Taking the pointer out makes a second call return early. It is also why the flush below is
    // given the transport explicitly: FlushOutgoing would find null. That flush comes before
    // DestroyChannel because it carries the reset written just above.
    std::swap(transport, transport_);
  }
  if (transport == nullptr) return;
  FlushOutgoingTo(transport);
  transport->SignalReadPacket.disconnect(this);
  transport->SignalWritableState.disconnect(this);
  session_->DestroyChannel(content_name_, channel_name_);
}

void PseudoTcpChannel::OnWritableState(TransportChannel* transport) {
  const bool writable = transport->writable();
  SignalTransportWritable(writable);
  {
    talk_base::CritScope lock(&lock_);
    if (socket_ == nullptr) return;
    // A transport may lose and regain its writable state; connect_sent_ keeps that from opening
    // the connection twice. The side that is not the initiator makes no connect call and waits for
    // the peer's first packet.
    if (writable && session_->initiator() && !connect_sent_) {
      connect_sent_ = true;
      pseudo_tcp_socket_connect(socket_);
    }
    AfterSocketWorkLocked();
  }
  FlushOutgoing();
}

void PseudoTcpChannel::OnReadPacket(TransportChannel* /*transport*/, const char* data,
                                    size_t length) {
  {
    talk_base::CritScope lock(&lock_);
    if (socket_ == nullptr) return;
    pseudo_tcp_socket_notify_packet(socket_, data, static_cast<guint32>(length));
    AfterSocketWorkLocked();
  }
  FlushOutgoing();
}

void PseudoTcpChannel::OnClock() {
  {
    talk_base::CritScope lock(&lock_);
    clock_ = nullptr;  // the source ends with this call
    if (socket_ == nullptr) return;
    pseudo_tcp_socket_notify_clock(socket_);
    AfterSocketWorkLocked();
  }
  FlushOutgoing();
}

void PseudoTcpChannel::AfterSocketWorkLocked() {
  // Runs after each socket call made on the worker. Draining comes first because a close is
  // reported only once received_ is empty and the end of the stream has been seen. The caller
  // flushes outgoing_ after releasing the lock.
  if (socket_ == nullptr) return;
  DrainSocketLocked();
  // Answering a peer's FIN sends one of ours, which the clock must cover.
  CheckPeerClosedLocked();
  AdjustClockLocked();
  // The socket may have finished closing just now.
  CheckPeerClosedLocked();
}

// Sets the one-shot timer for the socket's next deadline, replacing an earlier one if the deadline
// moved. Called on the worker only, the thread whose context runs the source, so a source cannot
// be destroyed while it fires elsewhere.
void PseudoTcpChannel::AdjustClockLocked() {
  guint64 timeout = 0;
  if (!pseudo_tcp_socket_get_next_clock(socket_, &timeout)) {
    // Closed both ways: nothing more to clock.
    if (clock_ != nullptr) {
      g_source_destroy(clock_);
      clock_ = nullptr;
    }
    if (!locally_closed_) peer_closed_ = true;
    state_ = kClosed;
    return;
  }
  const uint32_t now = NowMs();
  // The signed 32-bit difference survives the wrap: with now at 4294967290 and a timeout of 5 the
  // delay is 11 ms. A deadline already past, say 100 against 130, gives -30 and is raised to 0, so
  // the clock fires at the next iteration.
  const int32_t delay = std::max<int32_t>(0, static_cast<int32_t>(static_cast<uint32_t>(timeout) - now));
  const uint32_t due = now + static_cast<uint32_t>(delay);
  if (clock_ != nullptr) {
    // An unchanged deadline keeps its source, which saves making a new one for every packet.
    if (due == clock_due_) return;
    g_source_destroy(clock_);
  }
  clock_due_ = due;
  clock_ = g_timeout_source_new(static_cast<guint>(delay));
  g_source_set_callback(clock_, &PseudoTcpCallbacksOf::Clock, this, nullptr);
  g_source_attach(clock_, ContextOf(worker_thread_));
  // The context keeps the source alive until it is destroyed or has run.
  g_source_unref(clock_);
}

void PseudoTcpChannel::FlushOutgoing() {
  TransportChannel* transport = nullptr;
  {
    talk_base::CritScope lock(&lock_);
    // Only the worker changes transport_, and this runs on the worker, so the pointer stays good
    // after the lock is released.
    transport = transport_;
  }
  if (transport != nullptr) FlushOutgoingTo(transport);
}

void PseudoTcpChannel::FlushOutgoingTo(TransportChannel* transport) {
  std::deque<std::vector<char>> packets;
  {
    // The whole queue is swapped out, so packets leave in the order written while the lock is
    // free: stream calls are not held up by the transport, and packets they add meanwhile go out
    // with their own kick.
    talk_base::CritScope lock(&lock_);
    packets.swap(outgoing_);
  }
  // A packet the transport refuses is a lost packet: the socket sends it
  // again.
  for (const std::vector<char>& packet : packets) transport->SendPacket(packet.data(), packet.size());
}

// ---------------------------------------------------------------- socket callbacks

void PseudoTcpChannel::OnSocketOpened() {
  state_ = kOpen;
  PostEventLocked(talk_base::SE_OPEN | talk_base::SE_READ | talk_base::SE_WRITE, 0);
}

void PseudoTcpChannel::OnSocketWritable() { PostEventLocked(talk_base::SE_WRITE, 0); }

void PseudoTcpChannel::OnSocketClosed(uint32_t error) {
  state_ = kClosed;
  // After the peer's FIN (every byte before it taken) or our own close the
  // stream has ended in order; the socket still reports the end of its
  // close handshake, often as an abort or a reset, which is no failure of
  // the stream.
  if (peer_closed_ || locally_closed_) return;
  failed_ = true;
  // A failure without a code becomes ECONNRESET, so the reader and the close event do not see
  // error 0, which stands for an orderly end.
  error_ = error != 0 ? static_cast<int>(error) : ECONNRESET;
}

void PseudoTcpChannel::OnSocketPacket(const char* buffer, uint32_t length) {
  // Copied, because the buffer is the socket's and the packet is sent after this callback has
  // returned.
  outgoing_.emplace_back(buffer, buffer + length);
}

// ---------------------------------------------------------------- under the lock

void PseudoTcpChannel::DrainSocketLocked() {
  if (socket_ == nullptr || locally_closed_ || peer_closed_) return;
  bool took = false;
  char chunk[16384];
  for (;;) {
    // At the limit the socket is left unread and fills up, which holds the peer back. ReadStream
    // sees drain_stalled_ and resumes the draining once it has made room.
    if (received_.size() >= kReceiveLimit) {
      drain_stalled_ = true;
      break;
    }
    // At least 1 after the check above, so a count of 0 can only mean end-of-stream. With 1040000
    // bytes kept, room is 8576 rather than 16384, and received_ ends exactly at the limit.
    const size_t room = std::min(sizeof(chunk), kReceiveLimit - received_.size());
    const gint count = pseudo_tcp_socket_recv(socket_, chunk, room);
    if (count > 0) {
      received_.insert(received_.end(), chunk, chunk + count);
      took = true;
      continue;
    }
    drain_stalled_ = false;
    if (count == 0) {
      // Would-block and not-connected just mean nothing to read for now; another error ends the
      // stream as failed.
      peer_closed_ = true;
    } else if (pseudo_tcp_socket_get_error(socket_) != EWOULDBLOCK &&
               pseudo_tcp_socket_get_error(socket_) != ENOTCONN) {
      failed_ = true;
      error_ = pseudo_tcp_socket_get_error(socket_);
    }
    break;
  }
  if (took) PostEventLocked(talk_base::SE_READ, 0);
}

void PseudoTcpChannel::CheckPeerClosedLocked() {
  if (socket_ != nullptr && peer_closed_ && !peer_fin_answered_ && !locally_closed_) {
    // Our half closes too, so the socket finishes its handshake.
    peer_fin_answered_ = true;
    pseudo_tcp_socket_close(socket_, FALSE);
  }
  // The close is announced once, and only when the reader has taken every kept byte; ReadStream
  // calls this again after each read for that reason. A stream closed on our side gets no such
  // event.
  if (close_reported_ || locally_closed_ || !received_.empty()) return;
  if (!peer_closed_ && !failed_) return;
  close_reported_ = true;
  state_ = kClosed;
  PostEventLocked(talk_base::SE_CLOSE, failed_ ? error_ : 0);
}

void PseudoTcpChannel::PostEventLocked(int events, int error) {
  // Bits already pending mean a message is on its way that will carry the new ones too. SE_READ
  // followed by SE_WRITE before the stream thread runs arrives as one event with both. The latest
  // nonzero error wins.
  const bool posted = pending_events_ != 0;
  pending_events_ |= events;
  if (error != 0) pending_error_ = error;
  if (!posted) stream_thread_->Post(this, kMsgEvent);
}

// Packets the socket wrote on a reader's or writer's thread go out on the
// worker, which also sets the clock again for what the call changed.
void PseudoTcpChannel::KickWorker() {
  // The caller holds the lock. One queued kick is enough for several calls, since the worker
  // flushes all that is queued when it runs.
  if (kick_pending_) return;
  kick_pending_ = true;
  worker_thread_->Post(this, kMsgKick);
}

// ---------------------------------------------------------------- stream

talk_base::StreamState PseudoTcpChannel::GetStreamState() {
  talk_base::CritScope lock(&lock_);
  switch (state_) {
    case kOpen:
      return talk_base::SS_OPEN;
    case kConnecting:
      return talk_base::SS_OPENING;
    // Covers kIdle as well: before Connect has started the socket the stream reports itself
    // closed.
    default:
      return talk_base::SS_CLOSED;
  }
}

talk_base::StreamResult PseudoTcpChannel::ReadStream(void* buffer, size_t length, size_t* read,
                                                     int* error) {
  if (read) *read = 0;
  talk_base::CritScope lock(&lock_);
  if (locally_closed_) return talk_base::SR_EOS;
  // Kept bytes come before failure and end-of-stream, so what arrived before a reset can still be
  // read.
  if (!received_.empty()) {
    const size_t count = std::min(length, received_.size());
    std::copy_n(received_.begin(), count, static_cast<char*>(buffer));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count));
    if (read) *read = count;
    // Room again: take what the socket held back, which reopens its window.
    if (drain_stalled_) {
      DrainSocketLocked();
      KickWorker();
    }
    CheckPeerClosedLocked();
    return talk_base::SR_SUCCESS;
  }
  if (failed_) {
    if (error) *error = error_;
    return talk_base::SR_ERROR;
  }
  if (peer_closed_) return talk_base::SR_EOS;
  return talk_base::SR_BLOCK;
}

talk_base::StreamResult PseudoTcpChannel::WriteStream(const void* data, size_t length,
                                                      size_t* written, int* error) {
  if (written) *written = 0;
  talk_base::CritScope lock(&lock_);
  if (failed_) {
    if (error) *error = error_;
    return talk_base::SR_ERROR;
  }
  if (locally_closed_ || peer_closed_ || state_ == kClosed) return talk_base::SR_EOS;
  if (state_ != kOpen || socket_ == nullptr) return talk_base::SR_BLOCK;
  // The socket takes a 32-bit length, so one call offers at most 1 GiB. The socket may accept less
  // still, and the caller goes on from *written.
  const guint32 chunk = static_cast<guint32>(std::min<size_t>(length, 1u << 30));
  const gint count = pseudo_tcp_socket_send(socket_, static_cast<const char*>(data), chunk);
  KickWorker();
  if (count > 0) {
    if (written) *written = static_cast<size_t>(count);
    return talk_base::SR_SUCCESS;
  }
  const int socket_error = pseudo_tcp_socket_get_error(socket_);
  // The socket has no room yet; OnSocketWritable posts SE_WRITE when it is worth trying again.
  if (socket_error == EWOULDBLOCK || socket_error == ENOTCONN) return talk_base::SR_BLOCK;
  if (error) *error = socket_error;
  return talk_base::SR_ERROR;
}

void PseudoTcpChannel::CloseStream() {
  talk_base::CritScope lock(&lock_);
  if (locally_closed_) return;
  // Set before the socket is closed, because the close may call OnSocketClosed, which must see an
  // end of our own making and not record a failure.
  locally_closed_ = true;
  received_.clear();
  // An orderly close, unlike the forced one in DestroyOnWorker. It is skipped when answering the
  // peer's FIN has already closed our half. The kick below sends what the close wrote.
  if (socket_ != nullptr && !failed_ && !peer_fin_answered_) pseudo_tcp_socket_close(socket_, FALSE);
  state_ = kClosed;
  KickWorker();
}

}  // namespace cricket
