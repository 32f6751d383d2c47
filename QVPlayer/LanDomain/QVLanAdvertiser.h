#ifndef QVPLAYER_LANDOMAIN_QVLANADVERTISER_H_
#define QVPLAYER_LANDOMAIN_QVLANADVERTISER_H_

#include <atomic>
#include <memory>
#include <string>

#include "base/SocketAddress.h"
#include "base/Thread.h"
#include "base/sigslot.h"
#include "QVPlayer/LanDomain/LanSocketManagerHolder.h"

class LanAdv_Message;
class QVAsyncSocket;
class QVLanDomain;

namespace talk_base {
class AsyncSocket;
}

// The answering side of discovery: listens for scans on its own thread and
// broadcasts this host's reply to every scan from another host that carries
// the domain's account. Runs only while the LAN peer reception runs. Its
// thread runs the default message loop in its own QVSocketManager, which
// dispatches the scans' read events.
class QVLanAdvertiser : private LanSocketManagerHolder,
                        public talk_base::Thread,
                        public sigslot::has_slots<> {
 public:
  static constexpr const char* kThreadName = "QVLanAdvertiser";

  // Why a scan is answered or not, in the order the tests are made.
  enum class Verdict { kAnswer, kOwnHostName, kNoAccount, kUserName, kPassword };

  // Listens on `scan_port` (any address) and announces `reception_port`.
  QVLanAdvertiser(int scan_port, int reception_port);
  // Stops the thread before the socket goes.
  ~QVLanAdvertiser() override;

  // Makes the UDP socket and binds it. False, with a log line, when either
  // fails: an advertiser that cannot hear scans must not claim to run.
  bool Init();
  // The domain whose account scans must carry.
  void SetDomain(QVLanDomain* domain) { domain_.store(domain); }

  // The verdict on a scan for this host name and account. The password's
  // digest is always computed, so a scan's zero digest never matches an
  // empty password.
  static Verdict Judge(const LanAdv_Message& scan, const std::string& own_host_name,
                       const std::string& user_name, const std::string& password);

  // Answers the scan when its verdict is kAnswer; `sender` carries the port
  // the reply goes to.
  void OnAdvertise(const LanAdv_Message& scan, const talk_base::SocketAddress& sender);

 private:
  void OnReadEvent(talk_base::AsyncSocket* socket);

  const int scan_port_;
  const int reception_port_;
  std::unique_ptr<QVAsyncSocket> socket_;
  std::atomic<QVLanDomain*> domain_{nullptr};  // not owned
};

#endif  // QVPLAYER_LANDOMAIN_QVLANADVERTISER_H_
