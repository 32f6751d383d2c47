#ifndef QVPLAYER_LANDOMAIN_QVLANPEERRECEPTION_H_
#define QVPLAYER_LANDOMAIN_QVLANPEERRECEPTION_H_

#include <list>
#include <memory>
#include <mutex>

#include "base/SocketAddress.h"
#include "base/Thread.h"
#include "base/sigslot.h"
#include "QVPlayer/LanDomain/LanSocketManagerHolder.h"
#include "QVPlayer/QVPeerReception.h"

class QVAsyncSocket;
class QVLanAdvertiser;
class QVLanDomain;
class QVLanReceptionReader;

namespace talk_base {
class AsyncSocket;
}

// The host side's entrance on the LAN: a TCP listener on the reception port,
// and the discovery advertiser that announces that port.
//
// Threads. The reception's own thread (the accept loop) runs the default
// message loop in the QVSocketManager given at construction; the loop's
// waits dispatch the accepts and nothing else: each accepted connection gets
// a reader thread of its own (QVLanReceptionReader), at most
// kMaxReaders at a time, which waits up to kFirstByteSeconds for the peer's
// first byte and then hands the stream out on SignalStreamAccepted, from the
// reader's thread. So one silent peer never holds up the next. Start and
// Stop run on the caller's thread (the player's execution thread); Stop
// waits only for the threads below it: it stops the accept loop, closes
// every in-flight connection (which cuts short any read on it) and then
// joins the readers. Whatever a slot waits for beyond its stream must have
// been cancelled by the caller before Stop.
//
// The stream handed out has no owner yet: a slot that keeps it takes a
// reference (QVStream::AddRef); one that nobody keeps is closed and
// destroyed when its reader is reaped (at the next accept, or by Stop, which
// closes every stream it still tracks).
class QVLanPeerReception : public QVPeerReception,
                           private LanSocketManagerHolder,
                           public talk_base::Thread,
                           public sigslot::has_slots<> {
 public:
  static constexpr const char* kThreadName = "QVLanPeerReception";
  static constexpr int kListenBacklog = 10;
  static constexpr int kAcceptedSendBufferBytes = 65536;
  // How long an accepted connection may stay silent before it is let go.
  static constexpr int kFirstByteSeconds = 3;
  // Connections served at once; one more is closed as soon as accepted.
  static constexpr size_t kMaxReaders = 8;

  QVLanPeerReception(QVLanDomain* domain, std::shared_ptr<QVSocketManager> sockets);
  // Stops both threads and releases the listener and the advertiser.
  ~QVLanPeerReception() override;

  // The listening address becomes any local address with this port.
  bool Init(int port);
  // Listens, starts the advertiser, then the reception's thread. Nothing
  // starts when the port cannot be bound or the advertiser cannot bind its
  // own port. A second Start while running does nothing.
  void Start() override;
  // Stops the advertiser's thread, then the reception's own, closes the
  // connections being served and joins their readers, and releases the
  // listener and the advertiser, so a later Start binds afresh.
  void Stop() override;
  bool IsRunning();
  // Connections being served now (readers not yet reaped).
  size_t CountReaders();

  const talk_base::SocketAddress& listening_address() const { return listening_address_; }

 private:
  bool OpenListener();
  bool StartAdvertiser();
  void LogStartFailure() const;
  void ReleaseSockets();
  // On the reception's thread.
  void OnAccept(talk_base::AsyncSocket* listener);
  // Destroys the readers whose work is over.
  void ReapFinishedReaders();
  // Closes every reader's connection, then joins them all.
  void CloseReaders();

  QVLanDomain* const lan_domain_;  // not owned: the domain owns the reception
  talk_base::SocketAddress listening_address_;
  // Guards the listener, the advertiser and running_ between Start and Stop
  // on different callers; never taken on the reception's thread.
  std::mutex run_lock_;
  std::unique_ptr<QVAsyncSocket> listener_;
  std::unique_ptr<QVLanAdvertiser> advertiser_;
  bool running_ = false;
  // Guards readers_ between the accept loop, which adds and reaps, and Stop,
  // which closes and joins; never held while a reader is joined that may
  // still be running.
  std::mutex readers_mutex_;
  std::list<std::unique_ptr<QVLanReceptionReader>> readers_;
};

#endif  // QVPLAYER_LANDOMAIN_QVLANPEERRECEPTION_H_
