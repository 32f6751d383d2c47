/*
 * Carries a reliable byte stream over pseudo-TCP between calling threads and one pump. Writes pass
 * through Enqueue into a bounded queue that PopOutgoing empties for the pump; reads go through
 * ReceiveData to the pump's Read. mutex_ guards the queues, pointers and call count; it is not
 * recursive, so callbacks to adapters, listeners and the owner run without it. Blocking reads and
 * writes hold a Call, and Shutdown waits for that count to reach zero before it ends the pump. A
 * close of the stream travels through CloseRelay to the notify thread, where the owner is asked to
 * destroy the channel.
 */
#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"

#include <chrono>

#include "QVPlayer/JingleDomain/channels/JingleChannelOwner.h"
#include "QVPlayer/JingleDomain/channels/QVJingleCallBackAdapt.h"
#include "QVPlayer/JingleDomain/channels/StreamSenderReceiver.h"
#include "QVPlayer/JingleDomain/session/PseudoTcpChannel.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"

namespace qvjingle {

// The handler of the close message: a message being handled cannot be
// stopped, so the channel does not handle it itself; it detaches the relay
// instead, which waits for a handling in progress on another thread.
class QVJingleDataChannel::CloseRelay : public talk_base::MessageHandler {
 public:
  explicit CloseRelay(QVJingleDataChannel* channel) : channel_(channel) {}

  // The message holds a shared reference of its own, so the relay outlives a channel that is
  // destroyed while the message is still queued; OnMessage then finds channel_ null and does
  // nothing.
  void Post(talk_base::Thread* thread, const std::shared_ptr<CloseRelay>& self) {
    thread->Post(this, StreamSenderReceiver::kMsgStreamClosed,
                 new talk_base::TypedMessageData<std::shared_ptr<CloseRelay>>(self));
  }
  void Detach() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    channel_ = nullptr;
  }
  void OnMessage(talk_base::Message* msg) override {
    // The message's reference keeps this relay until the call ends.
    const std::shared_ptr<CloseRelay> self =
        static_cast<talk_base::TypedMessageData<std::shared_ptr<CloseRelay>>*>(msg->pdata)->data();
    delete msg->pdata;
    msg->pdata = nullptr;
    // Declared after self, so it is released first: if the channel dies in this call and drops its
    // reference, the mutex still exists at the unlock.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (channel_ != nullptr) channel_->OnStreamClosed();
  }

 private:
  // Recursive: the channel may be destroyed from within OnStreamClosed.
  std::recursive_mutex mutex_;
  QVJingleDataChannel* channel_;
};

namespace {
// The channel whose call this thread is in, innermost first.
thread_local QVJingleDataChannel* t_counted_in = nullptr;
}  // namespace

// Tests shut_down_ and raises the count under one lock, so no caller can be counted once Shutdown
// has set the flag. Example: ReadWithTimeout makes active_calls_ 1; its nested ReceiveData finds
// outer_ equal to channel_ and leaves the count at 1.
QVJingleDataChannel::Call::Call(QVJingleDataChannel* channel)
    : channel_(channel), outer_(t_counted_in) {
  std::lock_guard<std::mutex> lock(channel_->mutex_);
  admitted_ = !channel_->shut_down_;
  counted_ = admitted_ && outer_ != channel_;
  if (!counted_) return;
  ++channel_->active_calls_;
  t_counted_in = channel_;
}

QVJingleDataChannel::Call::~Call() {
  if (!counted_) return;
  t_counted_in = outer_;
  std::lock_guard<std::mutex> lock(channel_->mutex_);
  // Notified with the lock held: Shutdown cannot leave its wait, and the channel cannot go, before
  // notify_all has returned.
  if (--channel_->active_calls_ == 0) channel_->calls_done_.notify_all();
}

QVJingleDataChannel::QVJingleDataChannel(const std::string& content_name, int value,
                                         JingleChannelOwner* owner)
    : content_name_(content_name),
      value_(value),
      owner_(owner),
      close_relay_(std::make_shared<CloseRelay>(this)) {}

QVJingleDataChannel::~QVJingleDataChannel() {
  Shutdown();
  LOG(LS_INFO) << " -- ~ QVJingleDataChannel";
}

void QVJingleDataChannel::Shutdown() {
  std::unique_ptr<StreamSenderReceiver> pump;
  std::unique_ptr<cricket::PseudoTcpChannel> connection;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A repeated call, such as the base destructor's after a subclass has called Shutdown, ends
    // here.
    if (shut_down_) return;
    shut_down_ = true;
    closing_.store(true);
    // Moved to locals, so Enqueue and ReceiveData find no pump from now on while this call still
    // controls when each object ends.
    pump = std::move(pump_);
    connection = std::move(connection_);
  }
  // No slot of ours runs from here on, and none is still running.
  disconnect_all();
  WakeSenders();
  // Must come before the wait below: a reader blocked in the pump's Read is still counted in
  // active_calls_.
  if (pump) pump->Detach();
  {
    // Every caller was woken above and leaves at once.
    std::unique_lock<std::mutex> lock(mutex_);
    calls_done_.wait(lock, [this] { return active_calls_ == 0; });
    priority_queue_.clear();
    normal_queue_.clear();
    queued_bytes_ = 0;
  }
  if (pump) pump->Stop();
  // The pump's thread is gone, so the connection's events have nobody left
  // to reach; its end runs on the worker.
  connection.reset();
  pump.reset();
  // Comes last and covers a close message still queued: its handler will find no channel to call.
  close_relay_->Detach();
  state_.store(talk_base::SS_CLOSED);
}

// ---------------------------------------------------------------- QVStream

talk_base::StreamState QVJingleDataChannel::GetState() const {
  // state_ starts as SS_CLOSED and turns SS_OPEN in OnPumpOpen, so a channel that is still
  // connecting reports closed.
  return static_cast<talk_base::StreamState>(state_.load());
}

talk_base::StreamResult QVJingleDataChannel::Read(void*, size_t, size_t* read, int*) {
  if (read) *read = 0;
  return talk_base::SR_ERROR;
}

talk_base::StreamResult QVJingleDataChannel::Write(const void*, size_t, size_t* written, int*) {
  if (written) *written = 0;
  return talk_base::SR_ERROR;
}

void QVJingleDataChannel::Close() {}

// Ignores both time-out arguments; the waiting is done in the pump's Read.
talk_base::StreamResult QVJingleDataChannel::ReadWithTimeout(void* buffer, size_t length,
                                                             size_t* read, int* error,
                                                             int /*seconds*/,
                                                             int /*microseconds*/) {
  if (error) *error = 0;
  if (read) *read = 0;
  if (length == 0) return talk_base::SR_SUCCESS;
  // Counted for the whole read: the channel's end waits until the reader
  // has also asked whether the stream ended, not only until it has its bytes.
  Call call(this);
  if (!call.admitted()) return talk_base::SR_ERROR;
  const int count = ReceiveData(static_cast<char*>(buffer), length);
  if (count < 0) return talk_base::SR_ERROR;
  if (read) *read = static_cast<size_t>(count);
  if (static_cast<size_t>(count) == length) return talk_base::SR_SUCCESS;
  // A short read is SR_BLOCK with its bytes in *read: 40 of 100 gives SR_BLOCK and 40. The end is
  // reported only by a read that got nothing, so the last bytes are not lost behind SR_EOS.
  // Without a pump the answer is SR_BLOCK too.
  return stream_ended() && count == 0 ? talk_base::SR_EOS : talk_base::SR_BLOCK;
}

// Makes a single read, not a loop, so a short count is possible here as well.
talk_base::StreamResult QVJingleDataChannel::ReadAll(void* buffer, size_t length, size_t* read,
                                                     int* error, int /*maxTries*/) {
  return ReadWithTimeout(buffer, length, read, error, 0, 0);
}

talk_base::StreamResult QVJingleDataChannel::WriteWithTimeout(const void* data, size_t length,
                                                              size_t* written, int* error,
                                                              int seconds) {
  if (error) *error = 0;
  if (written) *written = 0;
  if (length == 0) return talk_base::SR_SUCCESS;
  const char* bytes = static_cast<const char*>(data);
  // Success means queued, not yet sent. A seconds of 0 takes the stream's write_timeout(), and a
  // negative value waits without limit. *written is either 0 or the whole length, as a buffer is
  // never split.
  const talk_base::StreamResult result =
      EnqueueWaiting(std::vector<char>(bytes, bytes + length), seconds != 0 ? seconds : write_timeout());
  if (result == talk_base::SR_SUCCESS && written) *written = length;
  return result;
}

talk_base::StreamResult QVJingleDataChannel::WriteAll(const void* data, size_t length,
                                                      size_t* written, int* error) {
  if (error) *error = 0;
  if (written) *written = 0;
  if (length == 0) return talk_base::SR_SUCCESS;
  const char* bytes = static_cast<const char*>(data);
  const talk_base::StreamResult result = EnqueueWaiting(std::vector<char>(bytes, bytes + length), -1);
  if (result == talk_base::SR_SUCCESS && written) *written = length;
  return result;
}

// ---------------------------------------------------------------- channel

void QVJingleDataChannel::SetWritable(bool ready) {
  // Stored before the senders are woken, so each one retries, gets -1 from Enqueue and leaves with
  // SR_ERROR.
  QVJingleBaseChannel::SetWritable(ready);
  if (ready) return;
  StreamSenderReceiver* pump = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pump = pump_.get();
  }
  if (pump != nullptr) pump->Detach();
  WakeSenders();
}

int QVJingleDataChannel::SendData(const char* data, size_t length) {
  return Enqueue(std::vector<char>(data, data + length));
}

int QVJingleDataChannel::Enqueue(std::vector<char>&& buffer) {
  const size_t length = buffer.size();
  StreamSenderReceiver* pump = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ready() || closing_.load() || shut_down_) return -1;
    if (length == 0) return 0;
    // An empty queue takes a buffer of any size, or one above the limit could never be sent.
    // Example: with 4,000,000 bytes queued, 300,000 more would exceed 4,194,304, so the answer is
    // 0 and the buffer stays with the caller.
    if (queued_bytes_ > 0 && queued_bytes_ + length > kQueueLimit) return 0;
    normal_queue_.push_back(std::move(buffer));
    queued_bytes_ += length;
    pump = pump_.get();
    // Posting under the lock: the pump is not let go while it is held.
    if (pump != nullptr) pump->Post(pump, StreamSenderReceiver::kMsgPump);
  }
  return static_cast<int>(length);
}

talk_base::StreamResult QVJingleDataChannel::EnqueueWaiting(std::vector<char>&& buffer,
                                                            int seconds) {
  Call call(this);
  if (!call.admitted()) return talk_base::SR_ERROR;
  const size_t length = buffer.size();
  // Fixed once, so all retries share one deadline. With 0 seconds it has already passed, and a
  // full queue gives SR_BLOCK without a wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
  for (;;) {
    // Enqueue moves the bytes out only when it queues them, so after a 0 the buffer is intact for
    // the next turn.
    const int queued = Enqueue(std::move(buffer));
    if (queued < 0) return talk_base::SR_ERROR;
    if (static_cast<size_t>(queued) == length) return talk_base::SR_SUCCESS;
    std::unique_lock<std::mutex> lock(mutex_);
    // Also true when the channel is closing or not ready: the loop then returns to Enqueue, whose
    // -1 ends the write. Having room is no promise, since another sender may take it first, hence
    // the loop.
    auto has_room = [&] {
      return closing_.load() || !ready() || queued_bytes_ == 0 ||
             queued_bytes_ + length <= kQueueLimit;
    };
    if (seconds < 0) {
      room_.wait(lock, has_room);
    } else if (!room_.wait_until(lock, deadline, has_room)) {
      return talk_base::SR_BLOCK;
    }
  }
}

// Reads outside mutex_, because the pump's Read may wait and PopOutgoing needs the same lock to
// keep writes moving.
int QVJingleDataChannel::ReceiveData(char* buffer, size_t length) {
  Call call(this);
  if (!call.admitted() || !ready()) return -1;
  StreamSenderReceiver* pump = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pump = pump_.get();
  }
  // The pump stays while this call is counted.
  return pump == nullptr ? 0 : pump->Read(buffer, length);
}

bool QVJingleDataChannel::stream_ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pump_ != nullptr && pump_->closed();
}

bool QVJingleDataChannel::PopOutgoing(std::vector<char>* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<std::vector<char>>* queue =
      !priority_queue_.empty() ? &priority_queue_ : &normal_queue_;
  if (queue->empty()) return false;
  *buffer = std::move(queue->front());
  queue->pop_front();
  // The bytes leave the count when they are popped, so room opens before they are written to the
  // stream.
  queued_bytes_ -= buffer->size();
  // Wakes all, as the waiting senders need different amounts of room and a single one woken might
  // still not fit.
  room_.notify_all();
  return true;
}

void QVJingleDataChannel::WakeSenders() {
  // closing_ and ready_ can change without the lock. Taking it here means a sender that has just
  // tested has_room is already waiting when the notify comes, so the wake-up is not missed.
  std::lock_guard<std::mutex> lock(mutex_);
  room_.notify_all();
}

bool QVJingleDataChannel::ConnectTransport(cricket::BaseSession* session,
                                           talk_base::Thread* notify_thread,
                                           const std::string& content_name,
                                           const std::string& channel_name) {
  StreamSenderReceiver* pump = nullptr;
  cricket::PseudoTcpChannel* connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One connection per channel: pump_ stays set even after a failed Connect, so a second attempt
    // is refused.
    if (pump_ != nullptr || shut_down_) return false;
    priority_queue_.clear();
    normal_queue_.clear();
    queued_bytes_ = 0;
    notify_thread_ = notify_thread;
    pump_.reset(new StreamSenderReceiver(this));
    if (silence_ms_ > 0) pump_->set_silence_ms(silence_ms_);
    if (adapter_ != nullptr) pump_->SetPullMode(false);
    // Tested only here, so listeners must connect to SignalReadEvent before ConnectTransport to be
    // served by the pump.
    if (!SignalReadEvent.is_empty()) {
      // The pump itself tells the listeners; no thread per event.
      pump_->SetPullMode(false);
      pump_->SignalRead.connect(this, &QVJingleDataChannel::OnPumpRead);
    }
    connection_.reset(new cricket::PseudoTcpChannel(pump_.get(), session));
    pump = pump_.get();
    connection = connection_.get();
  }
  QVJingleBaseChannel::SetWritable(true);
  pump->SignalOpen.connect(this, &QVJingleDataChannel::OnPumpOpen);
  connection->SignalTransportWritable.connect(this, &QVJingleDataChannel::OnTransportWritable);
  // Attached before the connection starts, so that no event passes unseen.
  pump->Attach(connection->GetStream());
  if (connection->Connect(content_name, channel_name)) return true;
  LOG(LS_ERROR) << "QVJingleDataChannel: cannot connect " << content_name << "/" << channel_name;
  // Ready without a stream: sends are queued, nothing is written, reads
  // find nothing.
  pump->Detach();
  return false;
}

// Taking and dropping the lock waits out a thread that is inside a section guarded by mutex_, such
// as Enqueue posting to the pump.
void QVJingleDataChannel::FinishTransportWork() { std::lock_guard<std::mutex> lock(mutex_); }

void QVJingleDataChannel::OnDataReceived(const char* data, size_t length) {
  QVJingleCallBackAdapt* adapter = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    adapter = adapter_;
  }
  // Delivered without the lock, so the adapter may call back into the channel. With no adapter the
  // bytes are not kept.
  if (adapter != nullptr) adapter->Deliver(data, length);
}

void QVJingleDataChannel::SetCallBackAdapt(QVJingleCallBackAdapt* adapter) {
  std::lock_guard<std::mutex> lock(mutex_);
  adapter_ = adapter;
  // An adapter set before the pump exists gets the same switch in ConnectTransport. Setting null
  // leaves the mode as it is.
  if (pump_ != nullptr && adapter != nullptr) pump_->SetPullMode(false);
}

void QVJingleDataChannel::SetPullMode(bool pull) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Not remembered: without a pump the call has no effect.
  if (pump_ != nullptr) pump_->SetPullMode(pull);
}

void QVJingleDataChannel::set_read_silence_ms(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept for a pump made later, which takes it only when it is above 0.
  silence_ms_ = ms;
  if (pump_ != nullptr) pump_->set_silence_ms(ms);
}

int QVJingleDataChannel::callers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_calls_;
}

void QVJingleDataChannel::PostStreamClosed() {
  talk_base::Thread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread = notify_thread_;
  }
  // Before ConnectTransport there is no notify thread, and nothing is posted.
  if (thread != nullptr) close_relay_->Post(thread, close_relay_);
}

void QVJingleDataChannel::OnStreamClosed() {
  // Set before WakeSenders, so that woken senders see it and leave.
  closing_.store(true);
  state_.store(talk_base::SS_CLOSED);
  WakeSenders();
  // The owner deletes this channel: nothing of it is touched afterwards.
  if (owner_ != nullptr) owner_->DestroyChannel(this);
}

void QVJingleDataChannel::OnTransportWritable(bool writable) {
  // Only the change to writable is passed on.
  if (writable) SignalWritable(this);
}

void QVJingleDataChannel::OnPumpOpen() {
  // Stored before the signal, so a listener that asks GetState sees SS_OPEN.
  state_.store(talk_base::SS_OPEN);
  SignalOpened(this);
}

void QVJingleDataChannel::OnPumpRead(talk_base::StreamInterface* /*stream*/) {
  SignalReadEvent(this);
}

}  // namespace qvjingle
