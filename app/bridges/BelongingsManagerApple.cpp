#include "app/bridges/BelongingsManagerApple.h"

#include "QVPlayer/BelongingsManager.h"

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
