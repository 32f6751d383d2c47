#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEDATACHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEDATACHANNEL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/ControlMediaChannel.h"

namespace cricket {
class PseudoTcpChannel;
}

namespace qvjingle {

class JingleChannelOwner;
class QVJingleCallBackAdapt;
class StreamSenderReceiver;

// The stream of a reliable content. Writes are queued whole (one copy of
// the caller's bytes) and written into the pseudo-TCP stream by the
// channel's pump thread; reads take bytes from the stream, waiting for them
// (see StreamSenderReceiver::Read). When the peer closes the stream the
// channel asks its owner to destroy it.
//
// The queue holds at most kQueueLimit bytes (one buffer of any size when it
// is empty): a write that does not fit waits for room as long as its time-out
// allows and then reports blocked; nothing is ever dropped.
//
// Close does nothing: the hub hands this one stream to the broker, which
// closes it after authentication, while the services go on using it. The
// channel ends with the session or the peer's close.
//
// Threads: ConnectTransport and the close handling (OnMessage) run on the
// signalling thread; the stream operations on any thread (readers one at a
// time); SignalOpened on the pump thread, SignalWritable on the worker
// thread. The destructor (any thread but the pump's and the worker's own
// slots) closes the channel, wakes every blocked reader and writer, waits for
// them to leave and for a close handling in progress on another thread, stops
// the pump and only then lets the connection go. A subclass calls Shutdown
// first in its own destructor, so that none of this overlaps its end.
class QVJingleDataChannel : public ControlMediaChannel {
 public:
  static constexpr size_t kQueueLimit = 4 << 20;

  // `value` is the hub's number for the kind of channel; nothing here reads
  // it. `owner` may be null (nobody to ask on close).
  QVJingleDataChannel(const std::string& content_name, int value, JingleChannelOwner* owner);
  ~QVJingleDataChannel() override;

  const std::string& content_name() const { return content_name_; }
  int value() const { return value_; }

  // QVStream.
  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override;
  void Close() override;
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override;

  // QVJingleBaseChannel. SetWritable(false) also lets the stream go: later
  // sends and reads answer -1.
  void SetWritable(bool ready) override;
  // Queues a copy: the length, 0 when the queue has no room now, -1 when the
  // channel is not ready or closing.
  int SendData(const char* data, size_t length) override;
  // The bytes read (see StreamSenderReceiver::Read), -1 when not ready, 0
  // without a pump.
  int ReceiveData(char* buffer, size_t length) override;

  // ControlMediaChannel.
  bool ConnectTransport(cricket::BaseSession* session, talk_base::Thread* notify_thread,
                        const std::string& content_name, const std::string& channel_name) override;
  void FinishTransportWork() override;
  void ReleaseTransport() override { Shutdown(); }
  void OnDataReceived(const char* data, size_t length) override;
  void SetCallBackAdapt(QVJingleCallBackAdapt* adapter) override;
  void SetPullMode(bool pull) override;

  // The next buffer to write, from the priority queue first; false when
  // both are empty. Pump thread.
  bool PopOutgoing(std::vector<char>* buffer);

  // From the pump thread: the stream closed; OnStreamClosed follows on the
  // notify thread.
  void PostStreamClosed();
  // On the notify thread: closing, senders woken, the owner asked to
  // destroy the channel (it may do so at once: nothing of the channel is
  // touched afterwards).
  virtual void OnStreamClosed();

  // Emitted on the pump thread when the stream opens.
  sigslot::signal1<QVJingleDataChannel*> SignalOpened;

  // For tests: the silence after which a blocked read gives up.
  void set_read_silence_ms(int ms);
  // Reads and writes in progress now.
  int callers();

 protected:
  // Queues `buffer` as SendData does, without another copy.
  int Enqueue(std::vector<char>&& buffer);
  // Waits for room for `length` bytes until the deadline in seconds (below
  // 0: until room or the end), then queues. The stream result of a write.
  talk_base::StreamResult EnqueueWaiting(std::vector<char>&& buffer, int seconds);
  // Closes, wakes and waits for every call, stops the pump and ends the
  // connection; idempotent. Every subclass calls it first in its own
  // destructor, before its members (which the pump may reach) and its part
  // of the object go.
  void Shutdown();
  // True once the connected stream has closed or been let go.
  bool stream_ended();

  // Counts a caller in; false when the channel is shutting down. A call
  // made inside another one on the same thread (a read's ReceiveData) is
  // the same caller: admitted as the first, and counted once.
  class Call {
   public:
    explicit Call(QVJingleDataChannel* channel);
    ~Call();
    bool admitted() const { return admitted_; }

   private:
    QVJingleDataChannel* const channel_;
    // The channel this thread was counted in before (null: none).
    QVJingleDataChannel* const outer_;
    bool admitted_;
    bool counted_;
  };

 private:
  class CloseRelay;

  void OnTransportWritable(bool writable);
  void OnPumpOpen();
  void OnPumpRead(talk_base::StreamInterface* stream);
  void WakeSenders();

  const std::string content_name_;
  const int value_;
  JingleChannelOwner* const owner_;
  std::atomic<int> state_{talk_base::SS_CLOSED};
  std::atomic<bool> closing_{false};

  // Guards the queues, the pump and connection pointers and the call count.
  std::mutex mutex_;
  std::condition_variable room_;       // senders wait for room
  std::condition_variable calls_done_;
  std::deque<std::vector<char>> priority_queue_;
  std::deque<std::vector<char>> normal_queue_;
  size_t queued_bytes_ = 0;
  int active_calls_ = 0;
  bool shut_down_ = false;
  QVJingleCallBackAdapt* adapter_ = nullptr;
  talk_base::Thread* notify_thread_ = nullptr;
  std::unique_ptr<StreamSenderReceiver> pump_;
  std::unique_ptr<cricket::PseudoTcpChannel> connection_;
  int silence_ms_ = 0;
  // Carries the close to the notify thread; outlives the channel while a
  // message to it is pending.
  std::shared_ptr<CloseRelay> close_relay_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEDATACHANNEL_H_
