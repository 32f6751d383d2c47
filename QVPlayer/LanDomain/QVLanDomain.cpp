/*
 * Keeps the state a LAN session needs and hands out its connections. On the client,
 * GetPeerAuthChannel stores the peer and connects to its reception port, and SetupChannels later
 * opens the streams to that stored peer. On the host, SetAuthenticatedPeer records an address that
 * the next OpenHostChannels takes and uses up. Hubs from both sides are owned through hubs_ until
 * ReleaseStreamHub or the destructor deletes them. Separate mutexes guard the account, the peer,
 * the hubs and the lazily made tracer and reception, while the ports are atomics that option
 * changes may update.
 */
#include "QVPlayer/LanDomain/QVLanDomain.h"

#include <sys/socket.h>

#include "base/LogMessage.h"
#include "base/xml/XmlElement.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketManager.h"
#include "QVPlayer/LanDomain/QVLanChannelSetup.h"
#include "QVPlayer/LanDomain/QVLanDomainConfiguration.h"
#include "QVPlayer/LanDomain/QVLanPeerReception.h"
#include "QVPlayer/LanDomain/QVLanPeerTracer.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/LanDomain/QVLanUnicastGroup.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVPlayer.h"

namespace {

// The new element belongs to the caller; GetChannelInfo passes it on to its parent element.
buzz::XmlElement* TextElement(const char* name, int value) {
  auto* element = new buzz::XmlElement(buzz::QName(name));
  element->SetBodyText(std::to_string(value));
  return element;
}

}  // namespace

// The default ports hold until Init reads the options.
QVLanDomain::QVLanDomain()
    : video_port_(QVLanDomainConfiguration::kDefaultVideoPort),
      audio_port_(QVLanDomainConfiguration::kDefaultAudioPort),
      reception_port_(QVLanDomainConfiguration::kDefaultReceptionPort) {
  own_board_.FillLocalIdentity();
}

QVLanDomain::~QVLanDomain() {
  // No option change may reach a domain that is going.
  disconnect_all();
  // The tracer and the reception run threads that read this domain: they
  // end before anything else goes.
  reception_.reset();
  tracer_.reset();
  // ReleaseStreamHub erases a hub from the set before deleting it, so none is deleted twice here.
  for (QVLanStreamHub* hub : hubs_) delete hub;
}

bool QVLanDomain::Init() {
  QVLanDomainConfiguration* options = QVLanDomainConfiguration::Instance();
  options->SignalOptionChanged.connect(this, &QVLanDomain::OnOptionChanged);
  reception_port_.store(options->ReceptionPort());
  video_port_.store(options->VideoPort());
  audio_port_.store(options->AudioPort());
  return true;
}

bool QVLanDomain::Login(const std::string& user, const std::string& password) {
  {
    // The lock ends before the status reports: a receiver that calls GetAccount on this thread
    // would otherwise block on the mutex, and it already finds the new account.
    std::lock_guard<std::mutex> lock(account_lock_);
    account_.user_name = user;
    account_.password = password;
  }
  ReportStatus(QVDomainStatus_LoggingIn);
  ReportStatus(QVDomainStatus_LoggedIn);
  return true;
}

bool QVLanDomain::Logout() {
  std::lock_guard<std::mutex> lock(account_lock_);
  // The empty user name makes the advertiser's Judge return kNoAccount for scans from other hosts.
  account_ = Account();
  return true;
}

QVPeerTracer* QVLanDomain::GetPeerTracer() {
  std::lock_guard<std::mutex> lock(lazy_lock_);
  if (!tracer_)
    tracer_ = std::make_unique<QVLanPeerTracer>(this, QVLanPeerTracer::kDefaultIntervalMs);
  return tracer_.get();
}

std::shared_ptr<QVPeerReception> QVLanDomain::GetPeerReception() {
  std::lock_guard<std::mutex> lock(lazy_lock_);
  if (reception_) return reception_;
  auto reception =
      std::make_shared<QVLanPeerReception>(this, std::make_shared<QVSocketManager>());
  // On failure reception_ stays null, so the next call tries again with the port valid by then.
  // Once a reception is kept, this line is not reached again.
  if (!reception->Init(reception_port_.load())) return nullptr;
  reception_ = std::move(reception);
  return reception_;
}

QVStream* QVLanDomain::GetPeerAuthChannel(BelongingsRecord& peer) { return OpenAuthChannel(peer, nullptr); }

QVStream* QVLanDomain::GetPeerAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel) {
  return OpenAuthChannel(peer, &cancel);
}

QVStream* QVLanDomain::OpenAuthChannel(BelongingsRecord& peer, QVConnectCancel* cancel) {
  {
    std::lock_guard<std::mutex> lock(peer_lock_);
    // Stored before the connect, so the peer stays current even if that connect fails.
    current_peer_ = peer;
  }
  return ConnectToReception(peer, cancel);
}

QVStream* QVLanDomain::GetPeerCommandChannel(BelongingsRecord& peer, QVConnectCancel& cancel) {
  return ConnectToReception(peer, &cancel);
}

QVStream* QVLanDomain::ConnectToReception(const BelongingsRecord& peer, QVConnectCancel* cancel) {
  QVAsyncSocket* socket = QVSocketManager::Instance()->CreateAsyncSocket(SOCK_STREAM);
  if (!socket) {
    LOG_TAG(LS_INFO, "GetPeerAuthChannel") << "Connect fail";
    return nullptr;
  }
  auto* stream = new QVLanStream(socket);
  int result = QVLanStream::kConnectFailed;
  {
    // Past the scope a cancel cannot reach the stream, which may then go.
    QVConnectCancel::Scope connecting(cancel, stream);
    // When the scope is not attached no connect is tried; result keeps kConnectFailed and the
    // stream is deleted below.
    if (connecting.attached()) {
      // Turns off Nagle's algorithm, so small messages go out without waiting for earlier ones to
      // be acknowledged.
      stream->SetOption(talk_base::Socket::OPT_NODELAY, 1);
      int error = 0;
      const talk_base::SocketAddress address(peer.m_Address, peer.m_Port);
      result = stream->Connect(address, &error, kAuthConnectTimeoutSeconds);
    }
  }
  if (result == QVLanStream::kConnected) return stream;
  LOG_TAG(LS_INFO, "GetPeerAuthChannel") << "Connect fail";
  delete stream;
  return nullptr;
}

QVStreamHub* QVLanDomain::SetupChannels(unsigned mask, unsigned* opened) {
  return SetupClientChannels(mask, opened, nullptr);
}

QVStreamHub* QVLanDomain::SetupChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel) {
  return SetupClientChannels(mask, opened, &cancel);
}

QVStreamHub* QVLanDomain::SetupClientChannels(unsigned mask, unsigned* opened, QVConnectCancel* cancel) {
  if (opened) *opened = 0;
  std::string address;
  int port = 0;
  {
    // Address and port are copied under one lock, so they belong to the same peer; it is released
    // before the connects, which can take long.
    std::lock_guard<std::mutex> lock(peer_lock_);
    address = current_peer_.m_Address;
    port = current_peer_.m_Port;
  }
  QVLanStreamHub* hub = QVLanChannelSetup::SetupChannels(std::make_unique<QVLanStreamHub>(this),
                                                         address, port, mask, opened, "SetupChannels", cancel);
  // A failed set-up passes null here, which clears client_hub_ but leaves earlier hubs in hubs_
  // until they are released.
  return AdoptHub(hub, &client_hub_);
}

QVStreamHub* QVLanDomain::OpenHostChannels(unsigned mask, unsigned* opened) {
  // Nobody else can reach this object, so the wait ends by success, failure or the time limit, not
  // by a cancel.
  QVConnectCancel never;
  return OpenHostChannels(mask, opened, never);
}

QVStreamHub* QVLanDomain::OpenHostChannels(unsigned mask, unsigned* /*opened*/, QVConnectCancel& cancel) {
  LOG_TAG(LS_INFO, "OpenHostChannels") << "OpenHostChannels";
  // Taken before the set-up, so the address is spent even if the streams do not arrive; another
  // attempt needs a new authentication.
  const std::string peer = TakeAuthenticatedPeer();
  if (peer.empty()) {
    LOG_TAG(LS_ERROR, "OpenHostChannels") << "No authenticated peer - host streams refused";
    return AdoptHub(nullptr, &host_hub_);
  }
  QVLanStreamHub* hub = QVLanChannelSetup::OpenHostChannels(
      std::make_unique<QVLanStreamHub>(this), mask, video_port_.load(), audio_port_.load(), peer,
      QVLanChannelSetup::kHostWaitMs, &cancel);
  return AdoptHub(hub, &host_hub_);
}

QVLanStreamHub* QVLanDomain::AdoptHub(QVLanStreamHub* hub, QVLanStreamHub** current) {
  // `current` points at client_hub_ or host_hub_, both guarded by this lock. The hub it named
  // before is not deleted, since its user may still hold it.
  std::lock_guard<std::mutex> lock(hubs_lock_);
  *current = hub;
  if (hub) hubs_.insert(hub);
  return hub;
}

void QVLanDomain::ReleaseStreamHub(QVStreamHub* hub) {
  auto* lan_hub = dynamic_cast<QVLanStreamHub*>(hub);
  {
    std::lock_guard<std::mutex> lock(hubs_lock_);
    // The erase decides who deletes: of two threads releasing the same hub, one gets 1 and goes
    // on, the other gets 0 and returns. Null and foreign hubs return here too.
    if (!lan_hub || hubs_.erase(lan_hub) == 0) return;  // not this domain's
    if (client_hub_ == lan_hub) client_hub_ = nullptr;
    if (host_hub_ == lan_hub) host_hub_ = nullptr;
  }
  // Deleted outside the lock, so other set-ups and releases need not wait for the hub's
  // destructor.
  delete lan_hub;
}

buzz::XmlElement* QVLanDomain::GetChannelInfo() {
  auto* info = new buzz::XmlElement(buzz::QName("ChannelInfo"));
  info->AddElement(TextElement("VideoPort", video_port_.load()));
  info->AddElement(TextElement("AudioPort", audio_port_.load()));
  return info;
}

QVLiveDomainGroup* QVLanDomain::NewGroup(const std::string& kind) {
  if (kind == kUnicastGroupKind) return new QVLanUnicastGroup(this);
  return nullptr;
}

QVLanDomain::Account QVLanDomain::GetAccount() const {
  std::lock_guard<std::mutex> lock(account_lock_);
  return account_;
}

// The result is not null, since own_board_ is the last resort. A board given to SetBulletinBoard
// is not owned and must outlive its use here.
const QVPlayerBulletinBoard* QVLanDomain::GetBulletinBoard() const {
  if (const QVPlayerBulletinBoard* board = board_.load()) return board;
  if (const QVPlayerBulletinBoard* board = QVPlayer::GetBulletinBoard()) return board;
  return &own_board_;
}

bool QVLanDomain::SetAuthenticatedPeer(QVStream* accepted) {
  auto* lan_stream = dynamic_cast<QVLanStream*>(accepted);
  // A stream of another kind leaves the recorded address as it was.
  if (!lan_stream) return false;
  SetAuthenticatedPeerAddress(lan_stream->GetRemoteAddress().IPAsString());
  return true;
}

void QVLanDomain::SetAuthenticatedPeerAddress(const std::string& ip) {
  std::lock_guard<std::mutex> lock(account_lock_);
  authenticated_peer_ = ip;
}

std::string QVLanDomain::TakeAuthenticatedPeer() {
  std::lock_guard<std::mutex> lock(account_lock_);
  std::string peer;
  // The swap reads and clears in one step under the lock, so two concurrent callers cannot both
  // get the same address.
  peer.swap(authenticated_peer_);
  return peer;
}

// Other keys change nothing. OpenHostChannels loads the ports when called, so a new video or audio
// port takes effect at the next host set-up, not in one under way.
void QVLanDomain::OnOptionChanged(const std::string& key, const QVObj& value) {
  if (key == QVLanDomainConfiguration::kReceptionPortKey) {
    reception_port_.store(QVLanDomainConfiguration::PortFromValue(value, reception_port_.load()));
  } else if (key == QVLanDomainConfiguration::kVideoPortKey) {
    video_port_.store(QVLanDomainConfiguration::PortFromValue(value, video_port_.load()));
  } else if (key == QVLanDomainConfiguration::kAudioPortKey) {
    audio_port_.store(QVLanDomainConfiguration::PortFromValue(value, audio_port_.load()));
  }
}
