/*
 * Listens for scan reports for as long as the observer lives and passes them on to the peer list.
 * Each report is first copied into a record of its own on the thread that delivers it. If its
 * state is present or lost, a task carrying that record is posted to the interface thread, which
 * adds or deletes it. A shared flag ties the posted tasks to the observer's life, so those still
 * queued at its destruction do nothing.
 */
#include "app/core/BelongingsScanReportObserver.h"

#include "app/bridges/BM_SignalReceiver.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/core/InterfaceThread.h"
#include "app/core/PeerListWindowController.h"

namespace {

constexpr int kPresent = 1;
constexpr int kLost = 0;

// Reads a report by key, with a default for an absent one: empty text, 0, false or a null pointer.
// A report that lacks keys therefore still gives a record. It holds the dictionary by reference
// and must not outlive it.
class ReportReader {
 public:
  explicit ReportReader(const UiDictionary& data) : data_(data) {}
  const UiValue* Find(const char* key) const {
    auto it = data_.find(key);
    return it == data_.end() ? nullptr : &it->second;
  }
  std::string Text(const char* key) const {
    const UiValue* v = Find(key);
    return v ? v->text() : std::string();
  }
  int64_t Signed(const char* key) const {
    const UiValue* v = Find(key);
    return v ? v->AsInt64() : 0;
  }
  uint64_t Unsigned(const char* key) const {
    const UiValue* v = Find(key);
    return v ? v->AsUInt64() : 0;
  }
  bool Flag(const char* key) const {
    const UiValue* v = Find(key);
    return v && v->AsBool();
  }
  void* Pointer(const char* key) const {
    const UiValue* v = Find(key);
    return v ? v->info_data() : nullptr;
  }

 private:
  const UiDictionary& data_;
};

}  // namespace

BelongingsScanReportObserver::BelongingsScanReportObserver(
    NotificationTranslatorApple* notifications, InterfaceThread* interface_thread,
    PeerListWindowController* peer_list)
    : notifications_(notifications), interface_thread_(interface_thread), peer_list_(peer_list) {
  // Done last, when all members are set, because a report may arrive on another thread as soon as
  // the handler is registered.
  handle_ = notifications_->AddNotification(
      BM_SignalReceiver::kScanStatusNotification, [this](const UiDictionary& data) { OnBelongingsScanReport(data); });
}

BelongingsScanReportObserver::~BelongingsScanReportObserver() {
  // Waits for a report being delivered; later posts find the flag gone.
  notifications_->RemoveNotification(BM_SignalReceiver::kScanStatusNotification, handle_);
  // Reset only after the removal, since a running handler copies this pointer on the scanner's
  // thread.
  alive_.reset();
}

PeerRecordRef BelongingsScanReportObserver::RecordFromScanReport(const UiDictionary& data) {
  const ReportReader report(data);
  auto record = std::make_shared<BelongingsRecordApple>();
  BelongingsRecord& peer = record->GetBelongingsRecord();
  peer.m_bValid = report.Flag("m_bValid");
  peer.m_SupportedFeatures = static_cast<uint32_t>(report.Unsigned("m_SupportedFeatures"));
  peer.m_WantedFeature = static_cast<uint32_t>(report.Unsigned("m_WantedFeature"));
  peer.m_Name = report.Text("m_Name");
  peer.m_Password = report.Text("m_Password");
  peer.m_Address = report.Text("m_Address");
  peer.m_Options = report.Text("m_Options");
  peer.m_Port = static_cast<int>(report.Signed("m_Port"));
  peer.m_DeviceType = static_cast<int>(report.Signed("m_DeviceType"));
  peer.m_DiscoveringState = static_cast<int>(report.Signed("m_DiscoveringState"));
  peer.m_CommWay = static_cast<int>(report.Signed("m_CommWay"));
  // Each length before its buffer: the setter copies as many bytes as it says.
  record->SetUIDLength(static_cast<int>(report.Signed("m_UIDLength")));
  record->SetUID(static_cast<const unsigned char*>(report.Pointer("m_UID")));
  record->SetMACLength(static_cast<int>(report.Signed("m_MACLength")));
  record->SetMAC(static_cast<const unsigned char*>(report.Pointer("m_MAC")));
  peer.jid = report.Text("jid");
  peer.serverType = report.Text("serverType");
  peer.xmppSupport = report.Flag("xmppSupport");
  peer.xfOptions = static_cast<int>(report.Signed("xfOptions"));
  peer.wanIP = static_cast<uint32_t>(report.Unsigned("wanIP"));
  peer.wanAuthPort = static_cast<uint16_t>(report.Unsigned("wanAuthPort"));
  peer.wanAudioPort = static_cast<uint16_t>(report.Unsigned("wanAudioPort"));
  peer.wanVideoPort = static_cast<uint16_t>(report.Unsigned("wanVideoPort"));
  // Only the pointer is copied, not what it points to.
  peer.DomainHandle = report.Pointer("DomainHandle");
  return record;
}

void BelongingsScanReportObserver::OnBelongingsScanReport(const UiDictionary& data) {
  const PeerRecordRef record = RecordFromScanReport(data);
  const int state = record->GetBelongingsRecord().m_DiscoveringState;
  // Other states end here, before anything is queued.
  if (state != kPresent && state != kLost) return;
  // The task takes copies and never captures the observer itself, which may be gone when it runs.
  // The reference is weak so that a waiting task doesn't keep the flag alive.
  std::weak_ptr<bool> alive = alive_;
  PeerListWindowController* peer_list = peer_list_;
  interface_thread_->Post([alive, peer_list, record, state] {
    // Checking without locking is enough: the destructor runs on this same thread, so the observer
    // can't go away between the check and the call.
    if (alive.expired()) return;
    if (state == kPresent) {
      peer_list->addBelongingRecord(record);
    } else {
      peer_list->delBelongingRecord(record);
    }
  });
}
