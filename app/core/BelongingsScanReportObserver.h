#ifndef APP_CORE_BELONGINGSSCANREPORTOBSERVER_H_
#define APP_CORE_BELONGINGSSCANREPORTOBSERVER_H_

#include <memory>

#include "app/bridges/NotificationTranslatorApple.h"
#include "app/bridges/UiValue.h"
#include "app/core/PeerListActions.h"

class InterfaceThread;
class PeerListWindowController;

// Feeds the peer list from the scan-status notification: a receiver
// present is listed, one lost is removed, any other report changes nothing.
//
// Threads: reports arrive on the scanner's thread, where the record is
// built (the report's byte buffers are valid only during the call); the
// duplicate check and the listing run on the interface thread, reached by
// a post that never waits (a scan stop there may wait for the scanner).
class BelongingsScanReportObserver {
 public:
  // None is owned; all outlive the observer. Made on the interface thread.
  BelongingsScanReportObserver(NotificationTranslatorApple* notifications,
                               InterfaceThread* interface_thread,
                               PeerListWindowController* peer_list);
  // On the interface thread: no report runs or is listed once it returns.
  ~BelongingsScanReportObserver();
  BelongingsScanReportObserver(const BelongingsScanReportObserver&) = delete;
  BelongingsScanReportObserver& operator=(const BelongingsScanReportObserver&) = delete;

  // A new record with every key of a report in its field of the same name.
  static PeerRecordRef RecordFromScanReport(const UiDictionary& data);

 private:
  void OnBelongingsScanReport(const UiDictionary& data);

  NotificationTranslatorApple* const notifications_;
  InterfaceThread* const interface_thread_;
  PeerListWindowController* const peer_list_;
  NotificationTranslatorApple::Handle handle_ = nullptr;
  // Posted reports reach the peer list only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#endif  // APP_CORE_BELONGINGSSCANREPORTOBSERVER_H_
