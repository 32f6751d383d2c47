#ifndef QVPLAYER_BELONGINGSMANAGER_H_
#define QVPLAYER_BELONGINGSMANAGER_H_

#include <list>

#include "base/CriticalSection.h"
#include "base/sigslot.h"

class BelongingsRecord;
class QVLiveDomain;
class QVPeerTracer;

// The player's collector of peer reports: it keeps the logged-in domains,
// starts and stops their tracers, and re-emits every tracer's report as its
// own SignalPeer. It owns neither the domains nor the tracers.
//
// Each domain is kept once and its tracer is connected at most once, so a
// peer is reported once per tracer report however often a domain is added
// or a scan is started.
class BelongingsManager : public sigslot::has_slots<> {
 public:
  BelongingsManager() = default;
  BelongingsManager(const BelongingsManager&) = delete;
  BelongingsManager& operator=(const BelongingsManager&) = delete;
  ~BelongingsManager() override;

  bool Init();
  // Keeps the domain (once); while scanning its tracer is followed at once.
  void AddDomain(QVLiveDomain* domain);
  // Stops following the domain's tracer and forgets it; unknown domains are
  // ignored.
  void RemoveDomain(QVLiveDomain* domain);
  // Follows and starts the tracer of every domain, in the order added. A
  // second start while scanning changes nothing.
  void StartScan();
  // Stops every tracer and stops following it; nothing when not scanning.
  void StopScan();
  bool IsScanning() const;

  // (domain, code, peer), emitted on the thread of the tracer that reported.
  sigslot::signal<QVLiveDomain*, int, BelongingsRecord&> SignalPeer;

 private:
  void OnPeer(QVLiveDomain* domain, int code, BelongingsRecord& peer);
  void Follow(QVLiveDomain* domain);
  void Unfollow(QVLiveDomain* domain);
  bool Contains(QVLiveDomain* domain) const;

  // Guards domains_ and scanning_. Held while tracers are started and stopped,
  // so the list, the flag and the tracers' states change together; peer
  // reports (OnPeer) never take it.
  mutable talk_base::CriticalSection lock_;
  std::list<QVLiveDomain*> domains_;  // not owned; in the order added
  bool scanning_ = false;
};

#endif  // QVPLAYER_BELONGINGSMANAGER_H_
