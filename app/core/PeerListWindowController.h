#ifndef APP_CORE_PEERLISTWINDOWCONTROLLER_H_
#define APP_CORE_PEERLISTWINDOWCONTROLLER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/PeerListActions.h"

class BelongingsRecordApple;
class InterfaceTimer;
class PeerListView;
class PeerPropertyEditController;
class PeerPropertyEditView;

// The peer list window: the receivers that discovery found or the user
// added, each one record with its table row and its combo box item at the
// same index, so removing one removes all three. The user picks a receiver,
// types its login code and logs in, or plays, pauses and stops from here;
// the application does the work through PeerListActions.
//
// Threads: everything runs on the interface thread, scan reports included
// (their observer moves them here).
class PeerListWindowController : public PeerListControl {
 public:
  static constexpr const char* kAppName = "Pravelin";
  static constexpr const char* kVersion = "1.2.5";
  static constexpr const char* kLogoImage = "Company_Logo.png";
  static constexpr int kScanFailDelayMs = 10000;
  static constexpr const char* kScanFailMessage = "Device scan fail";
  static constexpr const char* kScanFailInformative = "Please connect Wi-Fi to Device";
  // Every login and play from this window asks for the pushed desktop.
  static constexpr uint32_t kPushDesktopFeature = 4;

  struct Services {
    PeerListView* view = nullptr;
    PeerPropertyEditView* edit_sheet = nullptr;  // the add sheet, on the view's window
    PeerListActions* actions = nullptr;
    InterfaceTimer* timer = nullptr;
  };

  // None is owned; all outlive the controller. Fills in the window's texts
  // and starts the scan-fail check; the window is shown by ShowList.
  explicit PeerListWindowController(const Services& services);
  ~PeerListWindowController() override;
  PeerListWindowController(const PeerListWindowController&) = delete;
  PeerListWindowController& operator=(const PeerListWindowController&) = delete;

  // PeerListControl.
  void ShowList() override;
  void HideList() override;
  // Forgets every receiver, its row and its combo box item.
  void ClearRecord() override;
  bool IsListedAddress(const std::string& address) const override;

  // A receiver found (or added): a copy is listed unless a known record
  // matches it; hand-added ones (way of communication 0) always are.
  void addBelongingRecord(const PeerRecordRef& record);
  // Lists the record as it is, without the duplicate check.
  void addRecord(const PeerRecordRef& record);
  // A receiver that discovery lost: its record, row and combo box item go.
  void delBelongingRecord(const PeerRecordRef& record);
  // The known record that stands for the same receiver, or null.
  PeerRecordRef IsBelongingRecordExist(const BelongingsRecordApple& record) const;
  // The scan-fail check: an alert when no receiver was listed yet.
  void handleTimer();
  // The scan-fail check shows nothing, and a listing no longer closes the
  // alert: the user has been told why no receiver can be found.
  void EndScanFailCheck();

  // The user's actions. Those that take a record do nothing without one at
  // the chosen index.
  void loginServer();
  void Play();
  void inspect(const std::vector<PeerRow>& rows);
  void Stop();
  void Suspend();
  void Resume();
  void GetRes();
  void SetRes();
  // Opens the add sheet and returns; the receiver is listed once the
  // sheet's done closes it.
  void add();
  void remove();
  void ExitApp();
  // The table's selection, as the view reports it.
  void SelectionIndexesChanged(const std::vector<int>& rows);

  std::vector<PeerRecordRef> DiscoveredRecords() const;
  bool RecordFound() const { return record_found_; }

 private:
  struct Entry {
    PeerRecordRef record;
    PeerRow row;
  };

  // The entry at a view's index, or null.
  const Entry* EntryAt(int index) const;
  void RemoveEntry(size_t index);
  void PlayRecordAt(int index);
  // A receiver the add sheet named (its way of communication is 0).
  void AddByHand(const PeerRow& fields);

  const Services services_;
  std::vector<Entry> entries_;
  std::unique_ptr<PeerPropertyEditController> edit_controller_;  // made on first use
  bool record_found_ = false;
  bool scan_fail_check_ended_ = false;
  // The scan-fail alert is up and goes once a receiver is listed.
  bool scan_fail_alert_shown_ = false;
  // The pending scan-fail check runs only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#endif  // APP_CORE_PEERLISTWINDOWCONTROLLER_H_
