#ifndef QVPLAYER_LANDOMAIN_QVLANSTREAMHUB_H_
#define QVPLAYER_LANDOMAIN_QVLANSTREAMHUB_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/SocketAddress.h"
#include "base/sigslot.h"
#include "QVPlayer/QVStreamHub.h"

class QVAsyncSocket;
class QVConnectCancel;
class QVLanStream;
class QVLiveDomain;
class QVLiveDomainGroup;
class QVSocketManager;
class QVStream;

namespace talk_base {
class AsyncSocket;
}

// One typed stream of a hub.
struct LanStreamEntry {
  unsigned type;                    // QVStreamType
  talk_base::SocketAddress address;  // the peer's end
  QVStream* stream;                 // the hub holds one reference
};

// The typed TCP streams of one LAN session. The client side connects one
// stream per type to the peer (RequestConnectedStream); the host side runs
// listening servers and offers each connection accepted from the expected
// peer through SignalStreamAccepted, whose receiver gives it its type.
//
// The hub holds one reference on each of its streams and gives it back when
// the stream leaves (ReturnConnectedStream) or the hub goes: a stream that
// someone still holds outlives the hub, and so does the socket manager it
// was made on.
//
// Threads: the entries are locked, so GetStream, CloseAll and
// ReturnConnectedStream may run on any thread. The host servers and the
// accept handler belong to the one thread that pumps the hub's manager.
class QVLanStreamHub : public QVStreamHub, public sigslot::has_slots<> {
 public:
  // The client's connect wait for each stream.
  static constexpr int kDefaultConnectTimeoutSeconds = 5;
  static constexpr int kSocketBufferBytes = 1048576;
  static constexpr int kListenBacklog = 10;

  // Without an owner the hub belongs to whoever made it; Release does
  // nothing then.
  QVLanStreamHub();
  explicit QVLanStreamHub(QVLiveDomain* owner);
  explicit QVLanStreamHub(QVLiveDomainGroup* owner);
  // Closes the host servers, gives back the stream references.
  ~QVLanStreamHub() override;

  void Release() override;
  // 4096 is the audio stream, 2048 the first video sub-stream.
  QVStreamRef GetStream(unsigned type) override;
  void ReturnConnectedStream(QVStream* stream) override;
  // Closes every stream; the entries stay.
  void CloseAll() override;

  // Client side: the stream of this type to this address, connected now
  // when the hub has none yet; null when the connection fails. `error` is
  // left unchanged. `cancel`, when given, may end the connect from another
  // thread (cancelled before, none is begun).
  QVStream* RequestConnectedStream(unsigned type, const talk_base::SocketAddress& address,
                                   int* error, QVConnectCancel* cancel = nullptr);
  // A new connected stream that the caller owns (reference count 0), or
  // null.
  QVLanStream* CreateSocketStream(const talk_base::SocketAddress& address,
                                  QVConnectCancel* cancel = nullptr);
  void SetConnectTimeout(int seconds) { connect_timeout_seconds_.store(seconds); }

  // Host side: only connections from this IPv4 address (the peer that
  // authenticated) are accepted; until one is set, none are.
  void SetAcceptedPeer(const std::string& ip);
  // Listens on `local`; false when it already listens there or the address
  // cannot be bound or listened on.
  bool StartHostServer(const talk_base::SocketAddress& local);
  void StopHostServer(const talk_base::SocketAddress& local);

  QVSocketManager* manager() const { return manager_.get(); }

  // (stream, type): emitted on the pumping thread for each accepted
  // connection with *type 0; the receiver writes the stream's type. A
  // connection still typed 0 afterwards is not expected: it is closed.
  sigslot::signal<QVStream*, unsigned*> SignalStreamAccepted;

 private:
  void OnAcceptEvent(talk_base::AsyncSocket* listener);
  void AdoptAccepted(QVAsyncSocket* accepted, const talk_base::SocketAddress& from);
  bool ConfigureClientSocket(QVLanStream* stream);
  void AddEntry(unsigned type, const talk_base::SocketAddress& address, QVStream* stream);
  // A reference on the newest stream of the type (and address, when given),
  // taken under the lock.
  QVStreamRef FindStream(unsigned type, const talk_base::SocketAddress* address);
  static unsigned MapAlias(unsigned type);

  // Declared first, so it goes after everything made on it.
  const std::shared_ptr<QVSocketManager> manager_;
  QVLiveDomain* const domain_owner_ = nullptr;      // not owned
  QVLiveDomainGroup* const group_owner_ = nullptr;  // not owned
  std::atomic<int> connect_timeout_seconds_{kDefaultConnectTimeoutSeconds};

  std::mutex entries_mutex_;  // guards entries_
  std::list<LanStreamEntry> entries_;  // newest first

  // Pumping thread only.
  uint32_t accepted_peer_ip_ = 0;  // 0: nobody
  std::map<talk_base::SocketAddress, std::unique_ptr<QVAsyncSocket>> host_servers_;
};

#endif  // QVPLAYER_LANDOMAIN_QVLANSTREAMHUB_H_
