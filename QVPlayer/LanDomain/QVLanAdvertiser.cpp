/*
 * Answers discovery scans. Init binds a UDP socket and connects its read event, which the thread's
 * message loop then delivers to OnReadEvent. That parses the datagram, points the sender's address
 * at the reply port and calls OnAdvertise, which lets Judge compare the scan with the domain's
 * account and broadcasts a reply on kAnswer. No scan is answered until Init has succeeded and
 * SetDomain has supplied a domain.
 */
#include "QVPlayer/LanDomain/QVLanAdvertiser.h"

#include <sys/socket.h>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "QVPlayer/LanDomain/BroadcastAllInterface.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"

namespace {
constexpr size_t kMaxDatagram = 1024;
}

QVLanAdvertiser::QVLanAdvertiser(int scan_port, int reception_port)
    : LanSocketManagerHolder(std::make_shared<QVSocketManager>()),
      talk_base::Thread(sockets()),
      scan_port_(scan_port),
      reception_port_(reception_port) {
  SetName(kThreadName, nullptr);
}

QVLanAdvertiser::~QVLanAdvertiser() { Stop(); }

bool QVLanAdvertiser::Init() {
  socket_.reset(sockets()->CreateAsyncSocket(SOCK_DGRAM));
  if (!socket_) {
    LOG_TAG(LS_INFO, "Init") << "Failed to create a lan advertising socket";
    return false;
  }
  if (socket_->Bind(talk_base::SocketAddress(static_cast<uint32_t>(0), scan_port_)) < 0) {
    LOG_TAG(LS_ERROR, "Init") << "Failed to bind the lan advertising socket to port "
                              << scan_port_ << ", error:" << socket_->GetError();
    // Drops the unbound socket, so a failed Init leaves none behind.
    socket_.reset();
    return false;
  }
  socket_->SignalReadEvent.connect(this, &QVLanAdvertiser::OnReadEvent);
  return true;
}

QVLanAdvertiser::Verdict QVLanAdvertiser::Judge(const LanAdv_Message& scan,
                                                const std::string& own_host_name,
                                                const std::string& user_name,
                                                const std::string& password) {
  if (scan.ScanHostName() == own_host_name) return Verdict::kOwnHostName;
  // After a logout the user name is empty, so a scan from another host ends here whatever account
  // it carries.
  if (user_name.empty()) return Verdict::kNoAccount;
  if (!scan.ScanUserMatches(user_name)) return Verdict::kUserName;
  if (!scan.ScanDigestEquals(LanAdv_Message::PasswordDigest(password))) return Verdict::kPassword;
  return Verdict::kAnswer;
}

void QVLanAdvertiser::OnAdvertise(const LanAdv_Message& scan,
                                  const talk_base::SocketAddress& sender) {
  // Loaded once, so the null test and the calls below use the same pointer even if SetDomain runs
  // meanwhile.
  QVLanDomain* domain = domain_.load();
  if (!domain) return;
  const QVPlayerBulletinBoard* board = domain->GetBulletinBoard();
  if (!board) return;
  const QVLanDomain::Account account = domain->GetAccount();
  if (Judge(scan, board->m_HostName, account.user_name, account.password) != Verdict::kAnswer)
    return;
  const LanAdv_Message reply =
      LanAdv_Message::Reply(board->m_HostName, board->m_DeviceID, board->GetFeatures(),
                            board->m_UserID, reception_port_, scan.ScanWantsExtendedReply());
  if (BroadcastAllInterface(reply.data(), reply.ReplyLength(), sender) < 0)
    LOG_TAG(LS_INFO, "OnAdvertise") << "Lan Advertiser - Sending Adv error";
}

void QVLanAdvertiser::OnReadEvent(talk_base::AsyncSocket* socket) {
  uint8_t buffer[kMaxDatagram];
  talk_base::SocketAddress sender;
  const int received = socket->RecvFrom(buffer, sizeof buffer, &sender);
  // Tested before the cast, which would turn -1 into a huge length; an empty datagram (0) still
  // goes on to be parsed.
  if (received < 0) return;
  const LanAdv_Message scan = LanAdv_Message::FromDatagram(buffer, static_cast<size_t>(received));
  // Replaces the port the scan came from: one sent from port 50000 is answered on kReplyPort, not
  // on 50000.
  sender.SetPort(LanAdv_Message::kReplyPort);
  OnAdvertise(scan, sender);
}
