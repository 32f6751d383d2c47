#ifndef QVPLAYER_COMMANDSERVICE_H_
#define QVPLAYER_COMMANDSERVICE_H_

#include <string>

#include "common/QVObj.h"

class QVCommandHandler;

// The command service of the current session as a feature receives it,
// under the service name kServiceName. It belongs to the CommandManager and
// ends when the session's channels are removed.
class CommandService {
 public:
  static constexpr char kServiceName[] = "PlayerService_CommandService";

  // Sends the command on the session's command-send stream, on a thread of
  // its own. A return is asked for exactly when `return_handler` is given;
  // it then hears, on that thread, exactly once: the peer's results, or
  // "ErrorCode" 2 (not written, no return read) or 6 (no decodable return).
  // False, with nothing sent, without a send stream or when the command
  // cannot be encoded.
  virtual bool IssueCommand(const std::string& name, const QVObjMap& arguments,
                            QVCommandHandler* return_handler) = 0;
  // The handler table of the manager: see CommandManager.
  virtual bool AddCommandHandler(const std::string& name, QVCommandHandler* handler) = 0;
  virtual void RemoveCommandHandler(const std::string& name, QVCommandHandler* handler) = 0;
  // Listeners hear, through OnCommandStatus with an empty name, of a failure
  // of the session's command-receive stream. False when already listening.
  virtual bool AddListener(QVCommandHandler* listener) = 0;
  virtual void RemoveListener(QVCommandHandler* listener) = 0;
  virtual bool CanSendCommand() = 0;
  virtual bool CanReceiveCommand() = 0;

 protected:
  // Not deleted through this interface: the manager owns the service.
  ~CommandService() = default;
};

#endif  // QVPLAYER_COMMANDSERVICE_H_
