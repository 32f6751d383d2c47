/*
 * Finds LAN hosts by broadcasting a scan datagram each round and listening for the answers on a
 * fixed UDP port. Init must succeed first, as it binds the socket and connects OnReadEvent; Start
 * then runs a loop that broadcasts and pumps messages for one interval. Answers are read during
 * that pumping and leave through SignalReply on the scanner's own thread.
 */
#include "QVPlayer/LanDomain/QVLanScanner.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "QVPlayer/LanDomain/BroadcastAllInterface.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"

namespace {
constexpr size_t kMaxDatagram = 1024;
}

QVLanScanner::QVLanScanner(int interval_ms)
    : LanSocketManagerHolder(std::make_shared<QVSocketManager>()),
      talk_base::Thread(sockets()),
      interval_ms_(interval_ms) {
  SetName(kThreadName, nullptr);
}

QVLanScanner::~QVLanScanner() { Stop(); }

bool QVLanScanner::Init() {
  socket_.reset(sockets()->CreateAsyncSocket(SOCK_DGRAM));
  if (!socket_) {
    LOG_TAG(LS_INFO, "Init") << "Failed to create a lan advertising socket";
    return false;
  }
  const talk_base::SocketAddress local(static_cast<uint32_t>(0), LanAdv_Message::kReplyPort);
  if (socket_->Bind(local) < 0) {
    LOG_TAG(LS_ERROR, "Init") << "Failed to bind the lan scanner socket to port "
                              << LanAdv_Message::kReplyPort << ", error:" << socket_->GetError();
    // The error is read before the socket is reset; this flag lets the tracer tell a taken port
    // from other failures.
    reply_port_taken_ = socket_->GetError() == EADDRINUSE;
    socket_.reset();
    return false;
  }
  socket_->SignalReadEvent.connect(this, &QVLanScanner::OnReadEvent);
  return true;
}

bool QVLanScanner::Start() {
  // Raised before the thread starts, since Run tests it first and would otherwise return without a
  // scan.
  running_.store(true);
  if (talk_base::Thread::Start()) return true;
  running_.store(false);
  return false;
}

void QVLanScanner::Stop() {
  running_.store(false);
  talk_base::Thread::Stop();
}

void QVLanScanner::Run() {
  // The scan comes before the wait: with an interval of 10000, scans go out at about 0, 10 and 20
  // seconds.
  while (running_.load()) {
    BroadcastScan();
    // Replies are dispatched during this wait; a Stop ends it early.
    if (!ProcessMessages(interval_ms_)) break;
  }
}

void QVLanScanner::BroadcastScan() {
  const LanAdv_Message scan = BuildScanRequest();
  const talk_base::SocketAddress destination(static_cast<uint32_t>(0), LanAdv_Message::kScanPort);
  // The length field leaves out 4 bytes of the datagram: a field of 60 means 64 bytes are sent.
  const size_t length = static_cast<size_t>(scan.LengthField()) + 4;
  if (BroadcastAllInterface(scan.data(), length, destination) < 0) {
    LOG_TAG(LS_INFO, "Run") << "Lan Advertiser - Sending Adv error";
    std::printf("Lan Advertiser - Sending Adv error\n");
  }
}

LanAdv_Message QVLanScanner::BuildScanRequest() const {
  // Loaded once, so account and board come from the same domain even if domain_ changes meanwhile.
  // Without a domain the scan carries a default account, no host name and device id 0xFFFF.
  QVLanDomain* domain = domain_.load();
  const QVLanDomain::Account account = domain ? domain->GetAccount() : QVLanDomain::Account();
  const QVPlayerBulletinBoard* board = domain ? domain->GetBulletinBoard() : nullptr;
  const std::string host_name = board ? board->m_HostName : std::string();
  const int device_id = board ? board->m_DeviceID : 0xFFFF;
  return LanAdv_Message::Scan(host_name, device_id, account.user_name, account.password);
}

void QVLanScanner::OnReadEvent(talk_base::AsyncSocket* socket) {
  uint8_t buffer[kMaxDatagram];
  talk_base::SocketAddress sender;
  const int received = socket->RecvFrom(buffer, sizeof buffer, &sender);
  if (received < 0) return;
  LanAdv_Message reply = LanAdv_Message::FromDatagram(buffer, static_cast<size_t>(received));
  // Only type 0 reaches the listeners; other datagrams arriving on this port are logged and
  // dropped.
  if (reply.Type() != 0) {
    LOG_TAG(LS_INFO, "OnReadEvent") << "LAN Adv type dismatch";
    return;
  }
  SignalReply(sender, reply);
}
