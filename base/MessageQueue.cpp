/*
 * Carries posted, delayed and synchronous messages from other threads to the one that runs Get.
 * Each pass of Get serves synchronous requests, then tries TakeNext, and sleeps in the socket
 * server only when nothing is due. Producers change the lists under crit_ and then call WakeUp, so
 * a sleeping Get looks again. A synchronous request is a record on its sender's stack: EnqueueSend
 * adds it, ReceiveSends handles it, and CompleteSend reports back through the sender's own queue,
 * where AwaitSend waits.
 */
#include "base/MessageQueue.h"

#include <algorithm>

#include "base/LogMessage.h"
#include "base/MessageHandler.h"
#include "base/MessageQueueManager.h"
#include "base/NullSocketServer.h"
#include "base/TimeUtils.h"

namespace talk_base {

namespace {
// How late a time-sensitive message may be handled before it is logged.
constexpr uint32_t kMaxMsgLatency = 150;
}  // namespace

MessageQueue::MessageQueue(SocketServer* ss) : ss_(ss) {
  if (ss_ == nullptr) {
    owned_ss_.reset(new NullSocketServer);
    ss_ = owned_ss_.get();
  }
  ss_->SetMessageQueue(this);
  MessageQueueManager::Add(this);
}

// The queue leaves the registry first, so a handler dying elsewhere no longer reaches it. Quitting
// is set before Clear, so anything posted by the data destructors that Clear runs is refused
// instead of queued.
MessageQueue::~MessageQueue() {
  SignalQueueDestroyed();
  MessageQueueManager::Remove(this);
  {
    std::lock_guard<std::mutex> lock(crit_);
    quitting_ = true;
  }
  Clear(nullptr);
  ss_->SetMessageQueue(nullptr);
}

void MessageQueue::Quit() {
  {
    std::lock_guard<std::mutex> lock(crit_);
    quitting_ = true;
  }
  // Senders still waiting return unhandled, and the wake-up lets a Get asleep in the socket server
  // notice the flag.
  ReleaseSends();
  ss_->WakeUp();
}

void MessageQueue::Restart() {
  std::lock_guard<std::mutex> lock(crit_);
  quitting_ = false;
}

bool MessageQueue::Peek(Message* msg, int cms) {
  {
    std::lock_guard<std::mutex> lock(crit_);
    if (peek_kept_) {
      *msg = peek_msg_;
      return true;
    }
  }
  if (!Get(msg, cms)) return false;
  std::lock_guard<std::mutex> lock(crit_);
  // Both copies share the same pdata, so a caller that only peeked must not delete it; the later
  // Get hands it out again.
  peek_msg_ = *msg;
  peek_kept_ = true;
  return true;
}

bool MessageQueue::Get(Message* msg, int cms, bool process_io) {
  const int64_t start = TimeMillis64();
  int64_t now = start;
  for (;;) {
    ReceiveSends();
    int cms_delay_next = kForever;
    if (TakeNext(msg, now, &cms_delay_next)) return true;
    if (IsQuitting()) return false;

    // Sleeps until the time-out or the next delayed message, whichever is sooner. With cms 100, 30
    // ms gone and a message due in 50, it waits min(70, 50) = 50 ms; with no delayed message it
    // waits 70.
    int cms_next = cms_delay_next;
    if (cms != kForever) {
      int remaining = static_cast<int>(std::max<int64_t>(0, cms - (now - start)));
      cms_next = (cms_delay_next == kForever) ? remaining : std::min(remaining, cms_delay_next);
    }
    if (!ss_->Wait(cms_next, process_io)) return false;

    now = TimeMillis64();
    // With cms 0 this ends the call after one pass; a message that arrived during the Wait stays
    // queued for the next Get.
    if (cms != kForever && now - start >= cms) return false;
  }
}

// Pops the next message that is due; disposal messages are carried out on
// the way. Sets how long until the earliest delayed message is due.
bool MessageQueue::TakeNext(Message* msg, int64_t now, int* cms_delay_next) {
  bool first_pass = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(crit_);
      if (peek_kept_) {
        *msg = peek_msg_;
        peek_kept_ = false;
        return true;
      }
      // Due messages join the back of msgq_, behind those already posted. `now` is fixed for the
      // call, so one move is enough.
      if (first_pass) {
        first_pass = false;
        while (!dmsgq_.empty() && dmsgq_.begin()->first <= now) {
          msgq_.push_back(dmsgq_.begin()->second);
          dmsgq_.erase(dmsgq_.begin());
        }
        if (!dmsgq_.empty()) {
          *cms_delay_next = static_cast<int>(dmsgq_.begin()->first - now);
        }
      }
      if (msgq_.empty()) return false;
      *msg = msgq_.front();
      msgq_.pop_front();
    }
    // Deleted with the lock released, because the object's destructor may post to or clear this
    // same queue. The loop then goes on, so callers do not see disposal messages.
    if (msg->message_id == MQID_DISPOSE && msg->phandler == nullptr) {
      delete msg->pdata;
      *msg = Message();
      continue;
    }
    WarnIfLate(*msg);
    return true;
  }
}

void MessageQueue::WarnIfLate(const Message& msg) {
  if (msg.ts_sensitive == 0) return;
  // ts_sensitive is the post time plus the allowance. Posted at 1000, the deadline is 1150;
  // handled at 1200, `late` is 50 and the log says 200ms.
  int32_t late = TimeDiff(Time(), msg.ts_sensitive);
  if (late > 0) {
    LOG(LS_WARNING) << "Message " << msg.message_id << " handled "
                    << late + static_cast<int32_t>(kMaxMsgLatency) << "ms after it was posted";
  }
}

void MessageQueue::Post(MessageHandler* handler, uint32_t id, MessageData* data,
                        bool time_sensitive) {
  Message msg;
  msg.phandler = handler;
  msg.message_id = id;
  msg.pdata = data;
  if (time_sensitive) msg.ts_sensitive = Time() + kMaxMsgLatency;
  {
    std::lock_guard<std::mutex> lock(crit_);
    if (!quitting_) {
      msgq_.push_back(msg);
      // A null pdata marks that the queue has taken the data over; otherwise it is deleted below,
      // outside the lock.
      msg.pdata = nullptr;
    }
  }
  if (msg.pdata != nullptr) {
    delete msg.pdata;  // nobody will take it from a quitting queue
    return;
  }
  ss_->WakeUp();
}

void MessageQueue::PostDelayed(int cms, MessageHandler* handler, uint32_t id, MessageData* data) {
  Message msg;
  msg.phandler = handler;
  msg.message_id = id;
  msg.pdata = data;
  // A negative delay counts as zero.
  const int64_t due = TimeMillis64() + std::max(cms, 0);
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(crit_);
    if (!quitting_) {
      dmsgq_.emplace(due, msg);
      queued = true;
    }
  }
  if (!queued) {
    delete data;
    return;
  }
  ss_->WakeUp();  // a waiting Get shortens its wait to the new due time
}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id, MessageList* removed) {
  // Matches are only collected under the lock; data is deleted and senders are released after it
  // is dropped.
  MessageList dropped;
  std::list<PendingSend*> cancelled;
  {
    std::lock_guard<std::mutex> lock(crit_);
    if (peek_kept_ && peek_msg_.Match(handler, id)) {
      dropped.push_back(peek_msg_);
      peek_kept_ = false;
    }
    for (auto it = msgq_.begin(); it != msgq_.end();) {
      // Taken before the splice, which moves the node itself and leaves `it` pointing into the
      // other list.
      auto next = std::next(it);
      if (it->Match(handler, id)) dropped.splice(dropped.end(), msgq_, it);
      it = next;
    }
    for (auto it = dmsgq_.begin(); it != dmsgq_.end();) {
      if (it->second.Match(handler, id)) {
        dropped.push_back(it->second);
        it = dmsgq_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = sendlist_.begin(); it != sendlist_.end();) {
      auto next = std::next(it);
      if ((*it)->msg.Match(handler, id)) cancelled.splice(cancelled.end(), sendlist_, it);
      it = next;
    }
  }
  // CompleteSend locks the sender's queue. Doing that while holding crit_ could deadlock, for
  // instance when two queues cancel each other's requests.
  for (PendingSend* send : cancelled) CompleteSend(send, false);
  if (removed != nullptr) {
    removed->splice(removed->end(), dropped);
  } else {
    for (Message& msg : dropped) delete msg.pdata;
  }
}

void MessageQueue::Dispatch(Message* msg) {
  if (msg->phandler != nullptr) {
    msg->phandler->OnMessage(msg);
  } else {
    delete msg->pdata;  // nobody to hand it to
    msg->pdata = nullptr;
  }
}

size_t MessageQueue::size() {
  std::lock_guard<std::mutex> lock(crit_);
  return msgq_.size() + dmsgq_.size() + (peek_kept_ ? 1 : 0);
}

void MessageQueue::SetServer(Server server, bool on) {
  bool unserved;
  {
    std::lock_guard<std::mutex> lock(crit_);
    // One bit for each kind of server: with both set the mask is 3, and clearing kOwnThread leaves
    // 2, so requests are still accepted.
    servers_ = on ? (servers_ | server) : (servers_ & ~server);
    unserved = servers_ == 0;
  }
  if (unserved) ReleaseSends();
}

bool MessageQueue::EnqueueSend(PendingSend* send) {
  {
    std::lock_guard<std::mutex> lock(crit_);
    // Tested under the same lock as the push. Quit and SetServer change their state under it
    // before releasing requests, so a request is either refused here or released there, not
    // stranded.
    if (quitting_ || servers_ == 0) return false;
    sendlist_.push_back(send);
    sends_changed_.notify_all();  // this queue's thread may itself be waiting in a Send
  }
  ss_->WakeUp();
  return true;
}

void MessageQueue::ReceiveSends() {
  for (;;) {
    PendingSend* send;
    {
      std::lock_guard<std::mutex> lock(crit_);
      if (sendlist_.empty()) return;
      send = sendlist_.front();
      sendlist_.pop_front();
    }
    if (send->msg.phandler != nullptr) send->msg.phandler->OnMessage(&send->msg);
    // `send` must not be touched after this, since its sender may already have returned.
    CompleteSend(send, true);
  }
}

// Serving requests while waiting lets two threads send to each other without deadlock. `done` is
// set under this queue's lock, so the completion cannot slip in between the test and the wait.
void MessageQueue::AwaitSend(PendingSend* send) {
  for (;;) {
    ReceiveSends();
    std::unique_lock<std::mutex> lock(crit_);
    sends_changed_.wait(lock, [this, send] { return send->done || !sendlist_.empty(); });
    if (send->done) return;
  }
}

// Requests nobody will serve go back to their senders unhandled.
void MessageQueue::ReleaseSends() {
  std::list<PendingSend*> released;
  {
    std::lock_guard<std::mutex> lock(crit_);
    released.swap(sendlist_);
  }
  for (PendingSend* send : released) CompleteSend(send, false);
}

void MessageQueue::CompleteSend(PendingSend* send, bool handled) {
  MessageQueue* waiter = send->waiter;
  // Notified under the lock: once `done` is seen the sender may return and
  // destroy its queue.
  std::lock_guard<std::mutex> lock(waiter->crit_);
  send->handled = handled;
  send->done = true;
  waiter->sends_changed_.notify_all();
}

}  // namespace talk_base
