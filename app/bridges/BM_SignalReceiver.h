#ifndef APP_BRIDGES_BM_SIGNALRECEIVER_H_
#define APP_BRIDGES_BM_SIGNALRECEIVER_H_

#include "base/sigslot.h"
#include "common/QVObj.h"

class BelongingsRecord;
class NotificationManager;
class QVLiveDomain;

// Turns every peer report of the belongings manager into the notification
// "QV_Notification_Belongings_Scan_Status", posted synchronously on the
// reporting thread (the tracer's). The record's byte buffers travel as
// pointers that are valid only while the notification is delivered.
class BM_SignalReceiver : public sigslot::has_slots<> {
 public:
  static constexpr const char* kScanStatusNotification = "QV_Notification_Belongings_Scan_Status";

  explicit BM_SignalReceiver(NotificationManager* center) : center_(center) {}

  void OnPeer(QVLiveDomain* domain, int code, BelongingsRecord& peer);
  // The notification's data for one report.
  static QVObjMap ScanReport(QVLiveDomain* domain, int code, const BelongingsRecord& peer);

 private:
  NotificationManager* const center_;  // not owned
};

#endif  // APP_BRIDGES_BM_SIGNALRECEIVER_H_
