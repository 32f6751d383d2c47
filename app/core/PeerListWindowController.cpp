/*
 * Keeps the list of receivers and turns the user's picks in the window into calls on the
 * application. Found and hand-typed receivers both go through addBelongingRecord, which drops
 * known ones, and addRecord, which appends to entries_, the table and the combo box together. The
 * three share their indexes, so EntryAt can look up an index from the view and RemoveEntry can
 * take the same one from each. A delayed check alerts the user unless addBelongingRecord listed a
 * receiver or EndScanFailCheck ran first.
 */
#include "app/core/PeerListWindowController.h"

#include <sstream>

#include "app/bridges/BelongingsRecordApple.h"
#include "app/core/InterfaceTimer.h"
#include "app/core/PeerListView.h"
#include "app/core/PeerPropertyEditController.h"
#include "base/LogMessage.h"

namespace {

constexpr uint32_t kCamFeature = 2;
constexpr uint32_t kDesktopFeature = 1;
constexpr int kLanWay = 1;
constexpr int kInternetWay = 2;

}  // namespace

PeerListWindowController::PeerListWindowController(const Services& services)
    : services_(services) {
  services_.view->SetController(this);
  services_.view->SetAppInfo(kAppName, kLogoImage, kVersion);
  // The timer's task holds only a weak reference, so one that comes due after the destructor finds
  // it expired and never touches this. The delay of 10000 ms gives discovery ten seconds.
  std::weak_ptr<bool> alive = alive_;
  services_.timer->PostAfter(kScanFailDelayMs, [this, alive] {
    if (!alive.expired()) handleTimer();
  });
}

PeerListWindowController::~PeerListWindowController() {
  alive_.reset();
  services_.view->SetController(nullptr);
}

void PeerListWindowController::ShowList() { services_.view->ShowWindow(kAppName); }

void PeerListWindowController::HideList() { services_.view->HideWindow(); }

void PeerListWindowController::ClearRecord() {
  // The rows go with their records: discovery lists the receivers again,
  // and a row without its record could never be played.
  entries_.clear();
  services_.view->RemoveAllRows();
  services_.view->RemoveAllServerNames();
}

bool PeerListWindowController::IsListedAddress(const std::string& address) const {
  for (const Entry& entry : entries_) {
    if (entry.record->GetBelongingsRecord().m_Address == address) return true;
  }
  return false;
}

void PeerListWindowController::addBelongingRecord(const PeerRecordRef& record) {
  if (!record) return;
  // Way 0 skips the lookup, so typing the same address by hand twice gives two rows.
  if (record->GetBelongingsRecord().m_CommWay != 0 && IsBelongingRecordExist(*record)) return;
  // The list keeps a record of its own: the caller may go on changing its.
  auto copy = std::make_shared<BelongingsRecordApple>();
  copy->Copy(*record);
  addRecord(copy);
  record_found_ = true;
  // The alert said that nothing was found; now something was.
  if (scan_fail_alert_shown_) {
    scan_fail_alert_shown_ = false;
    services_.view->CloseAlert();
  }
}

void PeerListWindowController::addRecord(const PeerRecordRef& record) {
  BelongingsRecord& peer = record->GetBelongingsRecord();
  // An equality, not a bit test: 2 is listed as Cam, while 0, 1 or 3 is listed as Desktop.
  const bool cam = peer.m_SupportedFeatures == kCamFeature;
  peer.m_WantedFeature = cam ? kCamFeature : kDesktopFeature;
  const PeerRow row{peer.m_Name, peer.m_Address, cam ? "Cam" : "Desktop"};
  entries_.push_back(Entry{record, row});
  services_.view->AddRow(row);
  services_.view->AddServerName(peer.m_Name);
  services_.view->SelectServer(0);
  LOG(LS_INFO) << "Peer list: listed " << peer.m_Name << " at " << peer.m_Address;
}

void PeerListWindowController::delBelongingRecord(const PeerRecordRef& record) {
  if (!record) return;
  // A way-0 record is matched by pointer, so only the listed object itself is found, such as one
  // from DiscoveredRecords, not the original of a listed copy. Other ways look up the listed
  // equivalent first; a null result matches no entry, because addRecord never stores a null
  // record.
  const PeerRecordRef known = record->GetBelongingsRecord().m_CommWay == 0
                                  ? record
                                  : IsBelongingRecordExist(*record);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].record == known) {
      LOG(LS_INFO) << "Peer list: lost " << known->GetBelongingsRecord().m_Name;
      RemoveEntry(i);
      return;
    }
  }
}

PeerRecordRef PeerListWindowController::IsBelongingRecordExist(
    const BelongingsRecordApple& record) const {
  const BelongingsRecord& wanted = record.GetBelongingsRecord();
  for (const Entry& entry : entries_) {
    const BelongingsRecord& known = entry.record->GetBelongingsRecord();
    if (wanted.m_CommWay == kInternetWay && known.jid == wanted.jid) return entry.record;
    if (wanted.m_CommWay == kLanWay && known.m_Address == wanted.m_Address) return entry.record;
  }
  return nullptr;
}

void PeerListWindowController::handleTimer() {
  if (record_found_ || scan_fail_check_ended_) return;
  services_.view->ShowAlert(kScanFailMessage, kScanFailInformative);
  // Lets the next listing through addBelongingRecord take the alert away again.
  scan_fail_alert_shown_ = true;
}

void PeerListWindowController::EndScanFailCheck() {
  scan_fail_check_ended_ = true;
  scan_fail_alert_shown_ = false;
}

void PeerListWindowController::loginServer() {
  // The pointer leads into entries_, which a change to the list can invalidate, so record and row
  // are copied before the first action runs.
  const Entry* entry = EntryAt(services_.view->SelectedServer());
  if (!entry) return;
  // The row handed on is the chosen record's own, whatever the table shows.
  const PeerRecordRef record = entry->record;
  const PeerRow row = entry->row;
  BelongingsRecord& peer = record->GetBelongingsRecord();
  peer.m_Password = services_.view->LoginCode();  // the login code travels as the password
  peer.m_WantedFeature = kPushDesktopFeature;
  services_.actions->CurrentRecord(record);
  services_.actions->GetResolution(record);
  services_.actions->CurrentRecordItem(row);
  services_.actions->CheckLoginCode(record);
}

void PeerListWindowController::Play() { PlayRecordAt(services_.view->SelectedRow()); }

// The rows passed in are only logged; what plays is the table's first selected row.
void PeerListWindowController::inspect(const std::vector<PeerRow>& rows) {
  for (const PeerRow& row : rows) {
    LOG(LS_INFO) << "inspect item: {" << row.name << " " << row.ip << ", " << row.feature << "}";
  }
  PlayRecordAt(services_.view->SelectedRow());
}

void PeerListWindowController::PlayRecordAt(int index) {
  const Entry* entry = EntryAt(index);
  if (!entry) return;
  const PeerRecordRef record = entry->record;
  record->GetBelongingsRecord().m_WantedFeature = kPushDesktopFeature;
  services_.actions->PlayPeerMedia(record);
}

void PeerListWindowController::Stop() { services_.actions->StopPeerMedia(); }

void PeerListWindowController::Suspend() { services_.actions->SuspendPeerMedia(); }

void PeerListWindowController::Resume() { services_.actions->ResumePeerMedia(); }

void PeerListWindowController::GetRes() {
  const Entry* entry = EntryAt(services_.view->SelectedRow());
  if (!entry) return;
  const PeerRecordRef record = entry->record;
  services_.actions->GetResolution(record);
}

void PeerListWindowController::SetRes() {
  // The receiver's resolution is an index 1 to 15 that only the main
  // window's resolution menu chooses; this window has no choice to send,
  // and a guessed one would change the receiver's output unasked.
  LOG(LS_INFO) << "SetRes: the resolution is set from the main window's menu";
}

// The null fields passed to edit choose the add form. While a sheet is open, edit refuses another
// and drops its answer, so one sheet lists at most one receiver.
void PeerListWindowController::add() {
  if (!edit_controller_) {
    edit_controller_ = std::make_unique<PeerPropertyEditController>(services_.edit_sheet);
  }
  // The sheet answers once it closes; it goes with its controller, which
  // this one owns, so the answer never outlives this.
  edit_controller_->edit(nullptr, [this](const std::optional<PeerRow>& fields) {
    if (!edit_controller_->wasCancelled() && fields) AddByHand(*fields);
  });
}

// Only name and address are taken over; the row's feature text is worked out by addRecord, not
// read from the sheet.
void PeerListWindowController::AddByHand(const PeerRow& fields) {
  auto record = std::make_shared<BelongingsRecordApple>();
  record->GetBelongingsRecord().m_Name = fields.name;
  record->GetBelongingsRecord().m_Address = fields.ip;
  addBelongingRecord(record);
}

void PeerListWindowController::remove() {
  const int index = services_.view->SelectedRow();
  if (!EntryAt(index)) return;
  RemoveEntry(static_cast<size_t>(index));
}

void PeerListWindowController::ExitApp() { services_.actions->ExitApp(); }

void PeerListWindowController::SelectionIndexesChanged(const std::vector<int>& rows) {
  std::ostringstream indexes;
  indexes << "(";
  // Rows 0 and 2 are logged as "(0 2)", an empty selection as "()".
  for (size_t i = 0; i < rows.size(); ++i) indexes << (i ? " " : "") << rows[i];
  indexes << ")";
  LOG(LS_INFO) << "Table section changed: keyPath = selectionIndexes, " << indexes.str();
}

// The records are shared, not copied: a change made through one reaches the listed record, though
// not the text of its row.
std::vector<PeerRecordRef> PeerListWindowController::DiscoveredRecords() const {
  std::vector<PeerRecordRef> records;
  for (const Entry& entry : entries_) records.push_back(entry.record);
  return records;
}

// The view reports -1 for no selection, which gives null here. The pointer holds only until
// entries_ next changes.
const PeerListWindowController::Entry* PeerListWindowController::EntryAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

// All three removals must stay together: after index 1 of three goes, the old index 2 is 1 in
// each, and a skipped one would pair rows with the wrong records.
void PeerListWindowController::RemoveEntry(size_t index) {
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  services_.view->RemoveRow(static_cast<int>(index));
  services_.view->RemoveServerName(static_cast<int>(index));
}
