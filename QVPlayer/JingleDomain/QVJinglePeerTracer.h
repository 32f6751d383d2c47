#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLEPEERTRACER_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLEPEERTRACER_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/MessageHandler.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVPeerTracer.h"

namespace talk_base {
class Thread;
}

namespace qvjingle {
class PresencePushTask;
class XmppTaskClient;
struct Status;
}  // namespace qvjingle

// The internet domain's tracer: presences of the account's other clients
// whose resource begins with "peermedia" become peer records, an arrival
// while the client is available and a departure (m_bValid false,
// m_DiscoveringState 0) when it is not. Addresses are compared prepped
// (gloox's JID), and this client's own presence is never reported.
//
// Record of one presence: m_bValid and m_DiscoveringState from the
// availability, m_SupportedFeatures = the caps "feature", m_WantedFeature 0,
// m_FeatureOptions 511, m_Name = the caps "ver" (the peer's host name, at
// most kMaxNameBytes), m_CommWay 2, jid = the full JID, DomainHandle = the
// domain; nothing else.
//
// Threads: Attach, Detach, StartTracking, StopTracking and the reports run
// on the signalling thread. Start and Stop may be called on any thread:
// they post to the signalling thread while one is attached and do nothing
// otherwise.
class QVJinglePeerTracer : public QVPeerTracer, public talk_base::MessageHandler {
 public:
  static constexpr size_t kMaxNameBytes = 255;

  explicit QVJinglePeerTracer(QVLiveDomain* domain);
  ~QVJinglePeerTracer() override;

  // Nothing calls it; the internet tracer needs no set-up of its own and answers false.
  bool Init() override { return false; }
  void Start() override;
  void Stop() override;
  // Stored and not used: presence arrives when the server pushes it.
  void SetInterval(int milliseconds) override { set_interval_ms(milliseconds); }

  // The stream of `account_jid` is open on `signalling` (both not owned;
  // they outlive the attachment, which Detach ends). True.
  bool Attach(talk_base::Thread* signalling, qvjingle::XmppTaskClient* client, const std::string& account_jid);
  // Stops tracking and forgets the thread and the client.
  void Detach();
  void StartTracking();
  // Ends the presence task and leaves the client's handlers, so a later
  // start never reports twice.
  void StopTracking();
  bool IsTracking() const { return started_.load(); }

  void OnMessage(talk_base::Message* msg) override;

  // Whether a presence from `from` is a peer of `account_jid` other than
  // `own_jid` (this client's full JID).
  static bool IsPeer(const std::string& from, const std::string& account_jid, const std::string& own_jid);
  static BelongingsRecord RecordFor(const qvjingle::Status& status, QVLiveDomain* domain);

 private:
  enum { kMsgStart = 0, kMsgStop = 1 };

  void OnStatusUpdate(const qvjingle::Status& status);
  void PostToSignalling(uint32_t id);

  std::mutex attach_mutex_;  // guards signalling_ against Start and Stop on other threads
  talk_base::Thread* signalling_ = nullptr;
  // The rest: signalling thread only.
  qvjingle::XmppTaskClient* client_ = nullptr;
  std::string account_jid_;
  std::unique_ptr<qvjingle::PresencePushTask> task_;
  std::atomic<bool> started_{false};
};

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLEPEERTRACER_H_
