#ifndef QVPLAYER_QVCOMMANDHANDLER_H_
#define QVPLAYER_QVCOMMANDHANDLER_H_

#include <string>

#include "common/QVObj.h"

// The receiver of a named command, registered with the CommandManager.
class QVCommandHandler {
 public:
  // Runs a command, or receives a return. For a command `results` points to
  // an empty map that the handler fills; for a return delivered to a return
  // handler, `arguments` is the returned result map and `results` is null.
  virtual void OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) = 0;
  // A status report about a command; nothing here.
  virtual void OnCommandStatus(const std::string& /*name*/, int /*code*/) {}
  virtual ~QVCommandHandler() = default;
};

#endif  // QVPLAYER_QVCOMMANDHANDLER_H_
