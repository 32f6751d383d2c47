#ifndef BASE_MESSAGEHANDLER_H_
#define BASE_MESSAGEHANDLER_H_

namespace talk_base {

struct Message;

// Receives the messages posted or sent to it.
class MessageHandler {
 public:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  // Removes this handler's pending messages from every queue and deletes
  // their data, so nothing already posted reaches a destroyed handler. A
  // message that another thread is dispatching at this moment is not
  // stopped: destroy a handler on the thread that serves it, or after that
  // thread has stopped.
  virtual ~MessageHandler();

  virtual void OnMessage(Message* msg) = 0;
};

}  // namespace talk_base

#endif  // BASE_MESSAGEHANDLER_H_
