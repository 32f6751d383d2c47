#ifndef QVPLAYER_LANDOMAIN_LANSOCKETMANAGERHOLDER_H_
#define QVPLAYER_LANDOMAIN_LANSOCKETMANAGERHOLDER_H_

#include <memory>
#include <utility>

#include "common/QVSocket/QVSocketManager.h"

// Holds the socket manager that a discovery or reception thread waits in.
// Inherited before talk_base::Thread, so the manager exists before the
// thread is built and outlives the thread's own destructor, which still
// touches its socket server.
class LanSocketManagerHolder {
 protected:
  explicit LanSocketManagerHolder(std::shared_ptr<QVSocketManager> sockets)
      : sockets_(std::move(sockets)) {}
  ~LanSocketManagerHolder() = default;

  QVSocketManager* sockets() const { return sockets_.get(); }
  const std::shared_ptr<QVSocketManager>& shared_sockets() const { return sockets_; }

 private:
  const std::shared_ptr<QVSocketManager> sockets_;
};

#endif  // QVPLAYER_LANDOMAIN_LANSOCKETMANAGERHOLDER_H_
