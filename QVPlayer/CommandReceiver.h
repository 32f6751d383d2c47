#ifndef QVPLAYER_COMMANDRECEIVER_H_
#define QVPLAYER_COMMANDRECEIVER_H_

#include <atomic>
#include <string>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "base/Thread.h"
#include "common/QVObj.h"

class CommandManager;
class QVStream;

// The thread that reads the commands a peer sends on a session's
// command-receive stream, runs the handler registered for each command's
// name (on this thread) and writes the return when the command asks for
// one. A message of another type has its payload read and dropped, so the
// stream stays in step; a command that cannot be decoded gets no answer.
// A failure of the stream itself, or a payload that could not be read
// (which leaves the stream out of step), ends the thread and is reported to
// the service's listeners as kStatusStreamFailed; a close of the stream
// ends it as a stop does.
class CommandReceiver : public talk_base::Thread {
 public:
  static constexpr int kPayloadReadTimeoutSeconds = 10;
  static constexpr int kReturnWriteTimeoutSeconds = 1;
  static constexpr int kStatusStreamFailed = -1000;

  // Takes a reference on `stream` for its own life.
  CommandReceiver(CommandManager* manager, QVStream* stream);
  ~CommandReceiver() override;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;

  // Clears the running flag without waiting; the owner then closes the
  // stream, which ends a blocked read, and Stop joins.
  void RequestStop();

 protected:
  void Run() override;

 private:
  using Header = Broker_MSG_Auth::HeaderType;
  // kClosed: the stream was closed under the read, which ends the thread
  // as a stop does.
  enum class HeaderRead { kRead, kRetry, kFailed, kEnded, kClosed };
  enum class MessageRead { kInStep, kOutOfStep };

  // 0 when stopped or the stream ended, else the status to report.
  int ReceiveAll();
  HeaderRead ReadHeader(Header* header);
  MessageRead SkipMessage(const Header& header);
  MessageRead ReceiveCommand(const Header& header);
  void Answer(const std::string& name, const QVObjMap& results);

  CommandManager* const manager_;
  QVStream* const stream_;  // one reference held
  std::atomic<bool> running_{true};
};

#endif  // QVPLAYER_COMMANDRECEIVER_H_
