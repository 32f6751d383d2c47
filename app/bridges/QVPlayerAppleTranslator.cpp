#include "app/bridges/QVPlayerAppleTranslator.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"
#include "QVPlayer/QVUserUUID.h"
#include "app/bridges/BelongingsManagerApple.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/CommandManagerApple.h"
#include "app/bridges/InterfaceWait.h"
#include "app/bridges/QVLiveDomainApple.h"
#include "app/bridges/QVLiveDomainGroupApple.h"
#include "app/bridges/QVVariantApple.h"
#include "base/LogMessage.h"
#include "base/Thread.h"

namespace {
enum : uint32_t { MSG_WAKE_STOP_WAIT = 1 };
}

QVPlayerAppleTranslator::QVPlayerAppleTranslator(NotificationManager* center, InterfaceWait* wait)
    : wait_(wait), player_(new QVPlayer), exec_thread_(new talk_base::Thread) {
  exec_thread_->SetName(kExecThreadName, nullptr);
  player_->Init(exec_thread_.get());
  exec_thread_->Start();
  FillLocalIdentity();
  belongings_manager_.reset(new BelongingsManagerApple(player_->GetBelongingsManager(), center));
  command_manager_.reset(new CommandManagerApple(player_->GetCommandManager()));
}

QVPlayerAppleTranslator::~QVPlayerAppleTranslator() {
  exec_thread_->Stop();
  belongings_manager_.reset();
  command_manager_.reset();
  player_.reset();
  exec_thread_.reset();
}

std::string QVPlayerAppleTranslator::BoardHostName(bool read_ok, const char* raw) {
  if (!read_ok || !raw) return "QVPlayer";
  std::string name(raw, strnlen(raw, 63));
  return name.substr(0, name.find('.'));
}

void QVPlayerAppleTranslator::FillLocalIdentity() {
  QVPlayerBulletinBoard* board = QVPlayer::GetBulletinBoard();
  if (!board) return;
  char raw[64] = {};
  const bool ok = gethostname(raw, sizeof(raw) - 1) == 0;
  board->SetHostName(BoardHostName(ok, raw));
  QVUserUUID::ForCurrentUser(board->m_UserID);
}

void QVPlayerAppleTranslator::LoginDomain(const std::string& domain, const std::string& user,
                                          const std::string& password,
                                          const std::string& status_notification) {
  player_->LoginDomain(domain, user, password, status_notification);
}

void QVPlayerAppleTranslator::LogoutDomain(const std::string& domain) {
  player_->LogoutDomain(domain);
}

std::unique_ptr<QVLiveDomainApple> QVPlayerAppleTranslator::GetDomain(
    const std::string& domain, const std::string& status_notification) {
  QVLiveDomain* live = player_->GetDomain(domain, status_notification);
  if (!live) return nullptr;
  return std::unique_ptr<QVLiveDomainApple>(new QVLiveDomainApple(live));
}

int QVPlayerAppleTranslator::Play(BelongingsRecordApple& peer) {
  return player_->Play(&peer.GetBelongingsRecord());
}

int QVPlayerAppleTranslator::PlayMedia(BelongingsRecordApple& peer) {
  return player_->PlayMedia(&peer.GetBelongingsRecord());
}

int QVPlayerAppleTranslator::PlayMediaWithPlayback(BelongingsRecordApple& peer,
                                                   const std::string& controller) {
  return player_->PlayMediaWithPlayback(&peer.GetBelongingsRecord(), controller);
}

int QVPlayerAppleTranslator::BroadcastMedia(QVLiveDomainGroupApple& group) {
  return player_->BroadcastMedia(group.GetLiveDomainGroup());
}

bool QVPlayerAppleTranslator::StopMedia() {
  player_->StopMedia();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
  while (player_->IsPlaying()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      LOG(LS_WARNING) << "StopMedia: the session still plays after " << kStopWaitMs << " ms";
      return false;
    }
    // Queued behind the stop, so the wake comes once the stop has run.
    exec_thread_->Post(this, MSG_WAKE_STOP_WAIT);
    wait_->WaitForWake(static_cast<int>(left.count()));
  }
  return true;
}

void QVPlayerAppleTranslator::OnMessage(talk_base::Message* msg) {
  if (msg->message_id == MSG_WAKE_STOP_WAIT) wait_->Wake();
}

void QVPlayerAppleTranslator::SuspendMedia() { player_->SuspendMedia(); }
void QVPlayerAppleTranslator::ResumeMedia() { player_->ResumeMedia(); }
bool QVPlayerAppleTranslator::IsPlaying() const { return player_->IsPlaying(); }

bool QVPlayerAppleTranslator::Start() {
  player_->Start();
  return true;
}

bool QVPlayerAppleTranslator::StartService() {
  player_->StartService();
  return true;
}

void QVPlayerAppleTranslator::Stop() { player_->Stop(); }
void QVPlayerAppleTranslator::StopService() { player_->StopService(); }

bool QVPlayerAppleTranslator::Command(int32_t code, QVVariantApple* value) {
  player_->Command(code, value ? value->GetVariant() : nullptr);
  return true;
}
