#include "base/MessageQueueManager.h"

#include <algorithm>

#include "base/MessageQueue.h"

namespace talk_base {

MessageQueueManager& MessageQueueManager::Instance() {
  // Never destroyed: queues and handlers may still be torn down by other
  // threads while the process exits.
  static MessageQueueManager* instance = new MessageQueueManager;
  return *instance;
}

void MessageQueueManager::Add(MessageQueue* queue) {
  MessageQueueManager& manager = Instance();
  std::lock_guard<std::mutex> lock(manager.mutex_);
  manager.queues_.push_back(queue);
}

void MessageQueueManager::Remove(MessageQueue* queue) {
  MessageQueueManager& manager = Instance();
  std::lock_guard<std::mutex> lock(manager.mutex_);
  auto& queues = manager.queues_;
  queues.erase(std::remove(queues.begin(), queues.end(), queue), queues.end());
}

void MessageQueueManager::Clear(MessageHandler* handler) {
  MessageQueueManager& manager = Instance();
  MessageList removed;
  {
    // A queue leaves the registry under this lock before it is destroyed,
    // so every queue seen here is alive.
    std::lock_guard<std::mutex> lock(manager.mutex_);
    for (MessageQueue* queue : manager.queues_) {
      queue->Clear(handler, MQID_ANY, &removed);
    }
  }
  for (Message& msg : removed) delete msg.pdata;
}

}  // namespace talk_base
