/*
 * Connects the scan manager's peer signal to an owned receiver for the bridge's whole life and
 * passes scan requests on. The manager is used again in the destructor, so it must outlive the
 * bridge.
 */
#include "app/bridges/BelongingsManagerApple.h"

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/QVLiveDomain.h"

BelongingsManagerApple::BelongingsManagerApple(BelongingsManager* manager,
                                               NotificationManager* center)
    : manager_(manager), receiver_(new BM_SignalReceiver(center)) {
  manager_->SignalPeer.connect(receiver_.get(), &BM_SignalReceiver::OnPeer);
}

BelongingsManagerApple::~BelongingsManagerApple() {
  StopScanBelongings();
  manager_->SignalPeer.disconnect(receiver_.get());
}

void BelongingsManagerApple::StartScanBelongings() { manager_->StartScan(); }

void BelongingsManagerApple::StopScanBelongings() { manager_->StopScan(); }

void BelongingsManagerApple::ScanDomain(void* domain_handle) {
  // The cast is unchecked: the handle must have been made from a QVLiveDomain pointer.
  manager_->AddDomain(static_cast<QVLiveDomain*>(domain_handle));
}

void BelongingsManagerApple::StopScanDomain(void* domain_handle) {
  manager_->RemoveDomain(static_cast<QVLiveDomain*>(domain_handle));
}
