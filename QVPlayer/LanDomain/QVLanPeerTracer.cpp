/*
 * Turns the replies that a QVLanScanner hears into peer records and passes them on through
 * SignalPeer. Start makes the scanner, connects OnReply and starts its thread; replies are then
 * filtered and converted by RecordFromReply and signalled on that thread. scanner_lock_ covers
 * making, taking out and querying the scanner, and is not held while a signal is sent.
 */
#include "QVPlayer/LanDomain/QVLanPeerTracer.h"

#include "base/LogMessage.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanScanner.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"

namespace {
constexpr uint32_t kAllFeatureOptions = 511;
constexpr int kPresent = 1;
constexpr int kCommWayLan = 1;
}  // namespace

QVLanPeerTracer::QVLanPeerTracer(QVLanDomain* domain, int interval_ms)
    : QVPeerTracer(domain), lan_domain_(domain) {
  set_interval_ms(interval_ms);
}

// OnReply uses this object from the scanner's thread, so that thread must be joined before the
// members go.
QVLanPeerTracer::~QVLanPeerTracer() { Stop(); }

bool QVLanPeerTracer::Init() { return true; }

void QVLanPeerTracer::Start() {
  if (StartScanner() != ScannerStart::kReplyPortTaken) return;
  // Told outside the lock: a listener may stop the tracer.
  BelongingsRecord no_peer;
  // The event describes no host, so the record is marked invalid and gets just a state and the
  // domain.
  no_peer.m_bValid = false;
  no_peer.m_DiscoveringState = kNoPeer;
  no_peer.DomainHandle = GetDomain();
  SignalPeer(GetDomain(), kScanPortTaken, no_peer);
}

QVLanPeerTracer::ScannerStart QVLanPeerTracer::StartScanner() {
  std::lock_guard<std::mutex> lock(scanner_lock_);
  // A scanner kept after a failed Init also returns here, so a repeated Start neither retries nor
  // signals the taken port again.
  if (scanner_) return ScannerStart::kScanning;
  scanner_ = std::make_unique<QVLanScanner>(interval_ms());
  if (!scanner_->Init()) {
    LOG_TAG(LS_ERROR, "Start") << "Lan peer tracer - scanner not started";
    return scanner_->ReplyPortTaken() ? ScannerStart::kReplyPortTaken : ScannerStart::kFailed;
  }
  // Domain and slot are set before the thread runs, because its first scan already reads the
  // domain's name and account.
  scanner_->SetDomain(lan_domain_);
  scanner_->SignalReply.connect(this, &QVLanPeerTracer::OnReply);
  scanner_started_ = scanner_->Start();
  return scanner_started_ ? ScannerStart::kScanning : ScannerStart::kFailed;
}

void QVLanPeerTracer::Stop() {
  std::unique_ptr<QVLanScanner> scanner;
  {
    std::lock_guard<std::mutex> lock(scanner_lock_);
    // Taken out under the lock, so that of two concurrent Stops only one gets the scanner to join.
    scanner = std::move(scanner_);
    scanner_started_ = false;
  }
  // Joined outside the lock: the scanner thread may be reporting a peer.
  if (scanner) scanner->Stop();
}

// A scanner gets its interval when it is made, so a change during scanning counts from the next
// Stop and Start.
void QVLanPeerTracer::SetInterval(int milliseconds) { set_interval_ms(milliseconds); }

bool QVLanPeerTracer::IsScanning() {
  std::lock_guard<std::mutex> lock(scanner_lock_);
  return scanner_started_;
}

bool QVLanPeerTracer::RecordFromReply(const talk_base::SocketAddress& sender,
                                      const LanAdv_Message& reply,
                                      const std::string& own_host_name, void* domain,
                                      BelongingsRecord* record) {
  const std::string host_name = reply.ReplyHostName();
  // Tested before the record is touched, so a false return leaves the caller's record as it was.
  if (host_name == own_host_name) return false;
  *record = BelongingsRecord();
  record->m_bValid = true;
  record->m_SupportedFeatures = reply.ReplyFeatures();
  record->m_WantedFeature = 0;
  record->m_FeatureOptions = kAllFeatureOptions;
  record->m_Name = host_name;
  // The address is the datagram's sender, but the port is the reception port named inside the
  // reply, not the sender's UDP port.
  record->m_Address = sender.IPAsString();
  record->m_Port = reply.ReplyReceptionPort();
  record->m_DeviceType = reply.ReplyDeviceType();
  record->m_DiscoveringState = kPresent;
  record->m_CommWay = kCommWayLan;
  record->SetUID(reply.ReplyUID(), static_cast<int>(LanAdv_Message::kUIDSize));
  record->SetMAC(reply.ReplyMAC(), static_cast<int>(LanAdv_Message::kMACSize));
  record->DomainHandle = domain;
  return true;
}

void QVLanPeerTracer::OnReply(const talk_base::SocketAddress& sender, LanAdv_Message& reply) {
  const QVPlayerBulletinBoard* board = lan_domain_->GetBulletinBoard();
  const std::string own_host_name = board ? board->m_HostName : std::string();
  BelongingsRecord record;
  if (!RecordFromReply(sender, reply, own_host_name, GetDomain(), &record)) return;
  SignalPeer(GetDomain(), kPeerReport, record);
}
