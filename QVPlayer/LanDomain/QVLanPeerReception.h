#ifndef QVPLAYER_LANDOMAIN_QVLANPEERRECEPTION_H_
#define QVPLAYER_LANDOMAIN_QVLANPEERRECEPTION_H_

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

namespace talk_base {
class AsyncSocket;
}

// The host side's entrance on the LAN: a TCP listener on the reception port,
// and the discovery advertiser that announces that port. Its thread runs the
// default message loop in the QVSocketManager given at construction; the
// loop's waits dispatch the accepts, and each accepted connection is handed
// out on SignalStreamAccepted from this thread.
//
// The stream handed out has no owner yet: a slot that keeps it takes a
// reference (QVStream::AddRef); one that nobody keeps is closed and
// destroyed when the emission returns.
class QVLanPeerReception : public QVPeerReception,
                           private LanSocketManagerHolder,
                           public talk_base::Thread,
                           public sigslot::has_slots<> {
 public:
  static constexpr const char* kThreadName = "QVLanPeerReception";
  static constexpr int kListenBacklog = 10;
  static constexpr int kAcceptedSendBufferBytes = 65536;

  QVLanPeerReception(QVLanDomain* domain, std::shared_ptr<QVSocketManager> sockets);
  // Stops both threads and releases the listener and the advertiser.
  ~QVLanPeerReception() override;

  // The listening address becomes any local address with this port.
  bool Init(int port);
  // Listens, starts the advertiser, then the reception's thread. Nothing
  // starts when the port cannot be bound or the advertiser cannot bind its
  // own port. A second Start while running does nothing.
  void Start() override;
  // Stops the advertiser's thread, then the reception's own, and releases
  // the listener and the advertiser, so a later Start binds afresh.
  void Stop() override;
  bool IsRunning();

  const talk_base::SocketAddress& listening_address() const { return listening_address_; }

 private:
  bool OpenListener();
  bool StartAdvertiser();
  void LogStartFailure() const;
  void ReleaseSockets();
  // On the reception's thread.
  void OnAccept(talk_base::AsyncSocket* listener);

  QVLanDomain* const lan_domain_;  // not owned: the domain owns the reception
  talk_base::SocketAddress listening_address_;
  // Guards the listener, the advertiser and running_ between Start and Stop
  // on different callers; never taken on the reception's thread.
  std::mutex run_lock_;
  std::unique_ptr<QVAsyncSocket> listener_;
  std::unique_ptr<QVLanAdvertiser> advertiser_;
  bool running_ = false;
};

#endif  // QVPLAYER_LANDOMAIN_QVLANPEERRECEPTION_H_
