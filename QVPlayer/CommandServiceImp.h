#ifndef QVPLAYER_COMMANDSERVICEIMP_H_
#define QVPLAYER_COMMANDSERVICEIMP_H_

#include <vector>

#include "QVPlayer/CommandService.h"
#include "base/CriticalSection.h"

class CommandManager;

// The command service of one session: the manager's operations, and the
// listeners that hear of failures of the session's command-receive stream.
class CommandServiceImp final : public CommandService {
 public:
  explicit CommandServiceImp(CommandManager* manager);
  ~CommandServiceImp();
  CommandServiceImp(const CommandServiceImp&) = delete;
  CommandServiceImp& operator=(const CommandServiceImp&) = delete;

  bool IssueCommand(const std::string& name, const QVObjMap& arguments,
                    QVCommandHandler* return_handler) override;
  bool AddCommandHandler(const std::string& name, QVCommandHandler* handler) override;
  void RemoveCommandHandler(const std::string& name, QVCommandHandler* handler) override;
  bool AddListener(QVCommandHandler* listener) override;
  void RemoveListener(QVCommandHandler* listener) override;
  bool CanSendCommand() override;
  bool CanReceiveCommand() override;

  // A copy, so that a listener may add or remove listeners while it is told.
  std::vector<QVCommandHandler*> Listeners() const;

 private:
  CommandManager* const manager_;
  // Listeners are added on features' threads and read on the receiver's.
  mutable talk_base::CriticalSection listeners_lock_;  // guards listeners_
  std::vector<QVCommandHandler*> listeners_;           // not owned
};

#endif  // QVPLAYER_COMMANDSERVICEIMP_H_
