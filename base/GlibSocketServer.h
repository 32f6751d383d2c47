#ifndef BASE_GLIBSOCKETSERVER_H_
#define BASE_GLIBSOCKETSERVER_H_

#include "base/SocketServer.h"

// GLib's own type, declared here so that this header (which Qt code may
// include) does not pull in the GLib headers.
struct _GMainContext;

namespace talk_base {

// The socket server of a thread that also serves a GLib main context (the
// signalling thread, whose ICE agent and XMPP socket live on that context).
// Each Wait is one iteration of the context, bounded by the time-out: the
// context's sources (descriptor watches, timers, idle callbacks) are
// dispatched on the waiting thread, and a Post from any thread ends the wait
// through the context's wake-up. A WakeUp made while nobody waits is kept
// by the context for the next Wait, so none is lost.
//
// Threads: Wait runs on the thread that serves the queue (the context's
// owner while it iterates); WakeUp may be called from any thread. Sources
// are attached to context() from the serving thread, or before it starts.
//
// process_io is not honoured: GLib cannot wait for its wake-up alone, so
// every Wait dispatches whatever sources are ready. Makes no sockets.
class GlibSocketServer : public SocketServer {
 public:
  // Owns a fresh context.
  GlibSocketServer();
  // Shares `context` (keeps a reference to it until destroyed).
  explicit GlibSocketServer(_GMainContext* context);
  ~GlibSocketServer() override;
  GlibSocketServer(const GlibSocketServer&) = delete;
  GlibSocketServer& operator=(const GlibSocketServer&) = delete;

  _GMainContext* context() const { return context_; }

  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  Socket* CreateSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;

 private:
  void IterateWithTimeOut(int cms);

  _GMainContext* context_;
};

}  // namespace talk_base

#endif  // BASE_GLIBSOCKETSERVER_H_
