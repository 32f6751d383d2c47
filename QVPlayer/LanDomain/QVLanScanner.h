#ifndef QVPLAYER_LANDOMAIN_QVLANSCANNER_H_
#define QVPLAYER_LANDOMAIN_QVLANSCANNER_H_

#include <atomic>
#include <memory>

#include "base/SocketAddress.h"
#include "base/Thread.h"
#include "base/sigslot.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/LanSocketManagerHolder.h"

class QVAsyncSocket;
class QVLanDomain;

namespace talk_base {
class AsyncSocket;
}

// The requesting side of discovery: on its own thread it broadcasts a scan
// request on every interface once per interval and reports each reply that
// arrives at the reply port. Its thread waits in its own QVSocketManager,
// which dispatches the replies' read events.
class QVLanScanner : private LanSocketManagerHolder,
                     public talk_base::Thread,
                     public sigslot::has_slots<> {
 public:
  static constexpr const char* kThreadName = "QVLanScanner";

  explicit QVLanScanner(int interval_ms);
  // Stops the thread before the socket goes.
  ~QVLanScanner() override;

  // Makes the UDP socket and binds it to the reply port on any address.
  // False, with a log line, when either fails: a scanner that cannot hear
  // replies must not scan.
  bool Init();
  // After a failed Init: another socket holds the reply port.
  bool ReplyPortTaken() const { return reply_port_taken_; }
  // The domain whose account the scans carry.
  void SetDomain(QVLanDomain* domain) { domain_.store(domain); }
  // Sets the running flag and starts the thread.
  bool Start();
  // Clears the running flag, then quits and joins the thread.
  void Stop();

  // Scans until stopped; the account is read afresh for every scan, so a
  // login, logout or new password applies from the next round.
  void Run() override;

  // (sender, reply), on the scanner thread.
  sigslot::signal<const talk_base::SocketAddress&, LanAdv_Message&> SignalReply;

 private:
  void BroadcastScan();
  LanAdv_Message BuildScanRequest() const;
  void OnReadEvent(talk_base::AsyncSocket* socket);

  const int interval_ms_;
  std::unique_ptr<QVAsyncSocket> socket_;
  bool reply_port_taken_ = false;
  std::atomic<bool> running_{false};
  std::atomic<QVLanDomain*> domain_{nullptr};  // not owned
};

#endif  // QVPLAYER_LANDOMAIN_QVLANSCANNER_H_
