#ifndef BASE_MESSAGEDATA_H_
#define BASE_MESSAGEDATA_H_

#include <cstdint>
#include <memory>

namespace talk_base {

class MessageHandler;

// Message ids that match any message, and that of a message whose only job
// is to delete its data on the queue's thread (MessageQueue::Dispose).
constexpr uint32_t MQID_ANY = static_cast<uint32_t>(-1);
constexpr uint32_t MQID_DISPOSE = static_cast<uint32_t>(-2);

// The payload of a message. A posted message owns its data: the handler
// deletes it after use, and the queue deletes it when the message is
// dropped or cleared.
class MessageData {
 public:
  MessageData() = default;
  virtual ~MessageData() = default;
};

// A payload that holds a copy of a value.
template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& data) : data_(data) {}
  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

// A payload that owns a heap object and deletes it with itself.
template <class T>
class ScopedMessageData : public MessageData {
 public:
  explicit ScopedMessageData(T* data) : data_(data) {}
  const std::unique_ptr<T>& data() const { return data_; }
  std::unique_ptr<T>& data() { return data_; }

 private:
  std::unique_ptr<T> data_;
};

// A payload whose destruction deletes the object it was given.
template <class T>
class DisposeData : public MessageData {
 public:
  explicit DisposeData(T* data) : data_(data) {}
  ~DisposeData() override { delete data_; }

 private:
  T* data_;
};

struct Message {
  // A null handler or MQID_ANY matches every handler or id.
  bool Match(const MessageHandler* handler, uint32_t id) const {
    return (handler == nullptr || handler == phandler) && (id == MQID_ANY || id == message_id);
  }

  MessageHandler* phandler = nullptr;
  uint32_t message_id = 0;
  MessageData* pdata = nullptr;
  // Time() by which a time-sensitive message should have been handled; 0
  // for the others.
  uint32_t ts_sensitive = 0;
};

}  // namespace talk_base

#endif  // BASE_MESSAGEDATA_H_
