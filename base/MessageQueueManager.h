#ifndef BASE_MESSAGEQUEUEMANAGER_H_
#define BASE_MESSAGEQUEUEMANAGER_H_

#include <mutex>
#include <vector>

namespace talk_base {

class MessageHandler;
class MessageQueue;

// The process-wide registry of live message queues, so that a message
// handler's destruction can remove its messages from every queue.
class MessageQueueManager {
 public:
  static void Add(MessageQueue* queue);
  static void Remove(MessageQueue* queue);
  // Removes `handler`'s pending messages from every queue and deletes their
  // data (after the registry's lock is released, since data destructors may
  // destroy further handlers).
  static void Clear(MessageHandler* handler);

 private:
  MessageQueueManager() = default;
  static MessageQueueManager& Instance();

  std::mutex mutex_;  // guards queues_; held while a queue is cleared, never while data is deleted
  std::vector<MessageQueue*> queues_;
};

}  // namespace talk_base

#endif  // BASE_MESSAGEQUEUEMANAGER_H_
