#include "QVPlayer/QVBroker.h"

#include <algorithm>

#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPeerReception.h"

QVBroker::~QVBroker() { Stop(); }

bool QVBroker::Init() { return true; }

void QVBroker::AddDomain(QVLiveDomain* domain) {
  if (!domain) return;
  talk_base::CritScope scope(&lock_);
  if (std::find(domains_.begin(), domains_.end(), domain) != domains_.end()) return;
  domains_.push_back(domain);
  if (running_) StartReception(domain);
}

void QVBroker::RemoveDomain(QVLiveDomain* domain) {
  talk_base::CritScope scope(&lock_);
  auto it = std::find(domains_.begin(), domains_.end(), domain);
  if (it == domains_.end()) return;
  if (running_) StopReception(domain);
  domains_.erase(it);
}

void QVBroker::Start() {
  talk_base::CritScope scope(&lock_);
  for (QVLiveDomain* domain : domains_) StartReception(domain);
  running_ = true;
}

void QVBroker::Stop() {
  talk_base::CritScope scope(&lock_);
  if (!running_) return;
  for (QVLiveDomain* domain : domains_) StopReception(domain);
  running_ = false;
}

bool QVBroker::IsRunning() const {
  talk_base::CritScope scope(&lock_);
  return running_;
}

void QVBroker::StartReception(QVLiveDomain* domain) {
  if (QVPeerReception* reception = domain->GetPeerReception()) reception->Start();
}

void QVBroker::StopReception(QVLiveDomain* domain) {
  if (QVPeerReception* reception = domain->GetPeerReception()) reception->Stop();
}
