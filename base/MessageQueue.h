#ifndef BASE_MESSAGEQUEUE_H_
#define BASE_MESSAGEQUEUE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "base/MessageData.h"
#include "base/SocketServer.h"
#include "base/sigslot.h"

namespace talk_base {

// A wait without a time limit.
constexpr int kForever = -1;

using MessageList = std::list<Message>;

// A queue of messages for one thread, which waits in a socket server between
// them. Posting from any thread wakes the socket server.
class MessageQueue {
 public:
  // Null makes the queue own a NullSocketServer; a given server is not owned
  // and must outlive the queue.
  explicit MessageQueue(SocketServer* ss = nullptr);
  virtual ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  SocketServer* socketserver() { return ss_; }

  // After Quit, Get hands out what is already queued and then returns false
  // instead of waiting; new posts are dropped and their data deleted.
  void Quit();
  bool IsQuitting() const { return quitting_.load(); }
  void Restart();

  // Takes the next message: a peeked one first, then due delayed messages
  // and posted ones in order. Waits through the socket server (with
  // process_io, socket events are handled meanwhile) for at most cms
  // milliseconds (kForever: no limit). False on time-out or when quitting.
  bool Get(Message* msg, int cms = kForever, bool process_io = true);
  // Like Get, but the message stays to be returned by the next Get.
  bool Peek(Message* msg, int cms = 0);

  // The queue owns `data` from here on. A time-sensitive message that is
  // handled late is logged.
  void Post(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr,
            bool time_sensitive = false);
  // Due after `cms` milliseconds; messages due at the same time keep the
  // order they were posted in.
  void PostDelayed(int cms, MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);

  // Removes the pending messages (posted, delayed and peeked) that match
  // `handler` (null: any) and `id`, and deletes their data, or hands them
  // to `removed` with their data. Matching synchronous requests waiting for
  // this queue return to their senders without being handled.
  void Clear(MessageHandler* handler, uint32_t id = MQID_ANY, MessageList* removed = nullptr);

  virtual void Dispatch(Message* msg);

  // Pending messages, delayed ones included.
  size_t size();
  bool empty() { return size() == 0; }

  // Deletes `doomed` on the queue's thread, when its turn comes.
  template <class T>
  void Dispose(T* doomed) {
    if (doomed) Post(nullptr, MQID_DISPOSE, new DisposeData<T>(doomed));
  }

  // Emitted at the start of destruction.
  sigslot::signal0<> SignalQueueDestroyed;

 protected:
  // A synchronous request (Thread::Send) waiting for this queue's thread.
  // It lives on the sender's stack; `done` is guarded by the lock of the
  // sender's queue, on whose condition the sender waits.
  struct PendingSend {
    Message msg;
    MessageQueue* waiter = nullptr;
    bool done = false;
    bool handled = false;
  };

  // Who may serve synchronous requests to this queue: its own started OS
  // thread, or whatever thread it has been made current on. While nobody
  // does, sends are refused rather than left waiting forever.
  enum Server { kOwnThread = 1, kAttached = 2 };
  void SetServer(Server server, bool on);

  // Queues `send` unless the queue is quitting or unserved; wakes whoever
  // serves it.
  bool EnqueueSend(PendingSend* send);
  // Handles every queued request, on the calling thread.
  void ReceiveSends();
  // Serves requests made to this queue until `send` (made from this queue's
  // thread to another) has completed.
  void AwaitSend(PendingSend* send);

 private:
  bool TakeNext(Message* msg, int64_t now, int* cms_delay_next);
  void ReleaseSends();
  static void CompleteSend(PendingSend* send, bool handled);
  static void WarnIfLate(const Message& msg);

  SocketServer* ss_;
  std::unique_ptr<SocketServer> owned_ss_;
  std::atomic<bool> quitting_{false};

  // Guards every list below (posted, delayed, peeked, sends), the server
  // mask, and the `done` flags of requests this queue's thread has sent
  // elsewhere. Never held while a handler, a data destructor or the socket
  // server runs.
  std::mutex crit_;
  // Signalled when a request arrives here or one sent from here completes.
  std::condition_variable sends_changed_;
  MessageList msgq_;
  // Keyed by due time (TimeMillis64); equal keys keep insertion order.
  std::multimap<int64_t, Message> dmsgq_;
  bool peek_kept_ = false;
  Message peek_msg_;
  std::list<PendingSend*> sendlist_;
  int servers_ = 0;
};

}  // namespace talk_base

#endif  // BASE_MESSAGEQUEUE_H_
