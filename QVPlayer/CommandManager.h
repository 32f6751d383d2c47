#ifndef QVPLAYER_COMMANDMANAGER_H_
#define QVPLAYER_COMMANDMANAGER_H_

#include <map>
#include <string>

#include "base/CriticalSection.h"
#include "base/sigslot.h"

class QVCommandHandler;

// Carries named commands between this system and a peer and runs the
// handlers registered for the commands that arrive. This is the handler
// table; the command roads (session streams and authorised commands) build
// on it.
class CommandManager : public sigslot::has_slots<> {
 public:
  CommandManager() = default;
  CommandManager(const CommandManager&) = delete;
  CommandManager& operator=(const CommandManager&) = delete;
  ~CommandManager() override = default;

  bool Init();
  // Adds the pair; the same pair may be added twice. Always true.
  bool AddCommandHandler(const std::string& name, QVCommandHandler* handler);
  // Removes the first entry of that name whose handler is `handler`.
  void RemoveCommandHandler(const std::string& name, QVCommandHandler* handler);
  // How many handlers are registered under the name.
  int CountCommandHandlers(const std::string& name) const;

 private:
  mutable talk_base::CriticalSection handlers_lock_;  // guards handlers_
  std::multimap<std::string, QVCommandHandler*> handlers_;  // not owned
};

#endif  // QVPLAYER_COMMANDMANAGER_H_
