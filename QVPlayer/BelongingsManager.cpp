/*
 * Gathers the peer reports of several domains' tracers into one signal. Changes to the list and to
 * the scanning flag both go through Follow and Unfollow under lock_, so a listed domain that has a
 * tracer is followed just while scanning_ is set. Reports take another path, through OnPeer, which
 * passes them on without the lock.
 */
#include "QVPlayer/BelongingsManager.h"

#include <algorithm>

#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPeerTracer.h"

BelongingsManager::~BelongingsManager() {
  // Waits for reports in flight before SignalPeer, which they emit, goes.
  disconnect_all();
}

bool BelongingsManager::Init() { return true; }

void BelongingsManager::AddDomain(QVLiveDomain* domain) {
  if (!domain) return;
  talk_base::CritScope scope(&lock_);
  if (Contains(domain)) return;
  domains_.push_back(domain);
  // Without this, a domain added in mid-scan would stay silent, since a second StartScan returns
  // early.
  if (scanning_) Follow(domain);
}

void BelongingsManager::RemoveDomain(QVLiveDomain* domain) {
  talk_base::CritScope scope(&lock_);
  auto it = std::find(domains_.begin(), domains_.end(), domain);
  if (it == domains_.end()) return;
  if (scanning_) Unfollow(domain);
  domains_.erase(it);
}

void BelongingsManager::StartScan() {
  talk_base::CritScope scope(&lock_);
  if (scanning_) return;
  for (QVLiveDomain* domain : domains_) Follow(domain);
  scanning_ = true;
}

void BelongingsManager::StopScan() {
  talk_base::CritScope scope(&lock_);
  if (!scanning_) return;
  for (QVLiveDomain* domain : domains_) Unfollow(domain);
  scanning_ = false;
}

bool BelongingsManager::IsScanning() const {
  talk_base::CritScope scope(&lock_);
  return scanning_;
}

// Taking lock_ here could deadlock: StopScan holds it while it stops the tracer that may be
// reporting.
void BelongingsManager::OnPeer(QVLiveDomain* domain, int code, BelongingsRecord& peer) {
  SignalPeer(domain, code, peer);
}

void BelongingsManager::Follow(QVLiveDomain* domain) {
  QVPeerTracer* tracer = domain->GetPeerTracer();
  if (!tracer) return;
  // Connected before Start, so that the first report already has a receiver.
  tracer->SignalPeer.connect(this, &BelongingsManager::OnPeer);
  tracer->Start();
}

void BelongingsManager::Unfollow(QVLiveDomain* domain) {
  QVPeerTracer* tracer = domain->GetPeerTracer();
  if (!tracer) return;
  tracer->Stop();
  tracer->SignalPeer.disconnect(this);
}

bool BelongingsManager::Contains(QVLiveDomain* domain) const {
  return std::find(domains_.begin(), domains_.end(), domain) != domains_.end();
}
