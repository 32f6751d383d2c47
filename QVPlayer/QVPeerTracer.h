#ifndef QVPLAYER_QVPEERTRACER_H_
#define QVPLAYER_QVPEERTRACER_H_

#include <atomic>

#include "base/sigslot.h"

class BelongingsRecord;
class QVLiveDomain;

// Finds the peers of one domain and reports each one on SignalPeer from the
// tracer's own thread. Owned by its domain.
class QVPeerTracer : public sigslot::has_slots<> {
 public:
  explicit QVPeerTracer(QVLiveDomain* domain) : domain_(domain) {}
  QVPeerTracer(const QVPeerTracer&) = delete;
  QVPeerTracer& operator=(const QVPeerTracer&) = delete;
  ~QVPeerTracer() override;

  virtual bool Init() = 0;
  // Begins finding peers.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // The scan period used by the next Start.
  virtual void SetInterval(int milliseconds) = 0;

  QVLiveDomain* GetDomain() const { return domain_; }

  // Codes of SignalPeer. A tracer that cannot find peers at all says why
  // once, with a record that describes no peer (m_bValid false,
  // m_DiscoveringState kNoPeer).
  static constexpr int kPeerReport = 0;
  // Another program holds the port that the answers to the scans come to.
  static constexpr int kScanPortTaken = 1;
  static constexpr int kNoPeer = -1;

  // (domain, code, peer). The code is kPeerReport with every peer report;
  // whether the peer is present travels in the record's m_DiscoveringState.
  // The record is the tracer's temporary: receivers copy what they keep.
  sigslot::signal<QVLiveDomain*, int, BelongingsRecord&> SignalPeer;

 protected:
  int interval_ms() const { return interval_ms_.load(); }
  void set_interval_ms(int milliseconds) { interval_ms_.store(milliseconds); }

 private:
  QVLiveDomain* const domain_;  // not owned: the domain owns the tracer
  // Set by the caller's thread, read by the tracer's thread.
  std::atomic<int> interval_ms_{0};
};

#endif  // QVPLAYER_QVPEERTRACER_H_
