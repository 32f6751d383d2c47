#ifndef APP_BRIDGES_BELONGINGSMANAGERAPPLE_H_
#define APP_BRIDGES_BELONGINGSMANAGERAPPLE_H_

#include <memory>

#include "app/bridges/BM_SignalReceiver.h"

class BelongingsManager;
class NotificationManager;

// Starts and stops the player's peer scanning and turns every report into
// a scan-status notification (BM_SignalReceiver). Runs on the caller's
// thread.
class BelongingsManagerApple {
 public:
  // Neither is owned.
  BelongingsManagerApple(BelongingsManager* manager, NotificationManager* center);
  // Stops scanning and disconnects before the receiver goes.
  ~BelongingsManagerApple();
  BelongingsManagerApple(const BelongingsManagerApple&) = delete;
  BelongingsManagerApple& operator=(const BelongingsManagerApple&) = delete;

  void StartScanBelongings();
  void StopScanBelongings();
  // One domain's part of the scan, by its handle (the DOMAINHANDLE of its
  // status): ScanDomain keeps the domain among those scanned (once), which
  // follows its tracer at once while scanning; StopScanDomain stops only
  // that domain's tracer and forgets the domain, the others' go on.
  void ScanDomain(void* domain_handle);
  void StopScanDomain(void* domain_handle);

 private:
  BelongingsManager* const manager_;
  std::unique_ptr<BM_SignalReceiver> receiver_;
};

#endif  // APP_BRIDGES_BELONGINGSMANAGERAPPLE_H_
