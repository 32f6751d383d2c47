#include "app/bridges/QVPlayerAppleTranslator.h"

#include <unistd.h>

#include <cstring>

#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"
#include "QVPlayer/QVUserUUID.h"
#include "app/bridges/BelongingsManagerApple.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/CommandManagerApple.h"
#include "app/bridges/QVLiveDomainApple.h"
#include "app/bridges/QVLiveDomainGroupApple.h"
#include "app/bridges/QVVariantApple.h"
#include "base/LogMessage.h"
#include "base/Thread.h"

namespace {
enum : uint32_t {
  MSG_PLAY = 1,            // request thread: PlayRequest
  MSG_STOP = 2,            // request thread: StopRequest or none
  MSG_REPORT_STOPPED = 3,  // execution thread: StopRequest
};
}  // namespace

struct QVPlayerAppleTranslator::PlayRequest {
  std::shared_ptr<BelongingsRecordApple> peer;
  std::function<void(int)> done;
  // Cancelled by the first stop asked for after this play.
  std::shared_ptr<QVConnectCancel> cancel;
};

struct QVPlayerAppleTranslator::StopRequest {
  std::function<void()> stopped;
};

QVPlayerAppleTranslator::QVPlayerAppleTranslator(NotificationManager* center,
                                                 PostToInterface post_to_interface)
    : post_to_interface_(std::move(post_to_interface)),
      plays_cancel_(std::make_shared<QVConnectCancel>()),
      player_(new QVPlayer),
      exec_thread_(new talk_base::Thread),
      request_thread_(new talk_base::Thread) {
  exec_thread_->SetName(kExecThreadName, nullptr);
  request_thread_->SetName(kRequestThreadName, nullptr);
  player_->Init(exec_thread_.get());
  exec_thread_->Start();
  request_thread_->Start();
  FillLocalIdentity();
  belongings_manager_.reset(new BelongingsManagerApple(player_->GetBelongingsManager(), center));
  command_manager_.reset(new CommandManagerApple(player_->GetCommandManager()));
}

QVPlayerAppleTranslator::~QVPlayerAppleTranslator() {
  alive_->store(false);
  // The threads joined below wait for nothing from here on: a play road's
  // waits for its peer and the execution thread's host session set-up (an
  // internet host serves without StartService, so the stop of the host
  // service may not reach it) are cut short, and later ones refused.
  player_->BeginShutdown();
  player_->StopService();
  // Requests not yet begun are dropped; a play under way ends first, then
  // the session stops as every stop does, on the request thread.
  request_thread_->Clear(this);
  request_thread_->Post(this, MSG_STOP);
  request_thread_->Stop();
  // The stop is queued on the execution thread: it runs before the thread
  // ends.
  exec_thread_->Stop();
  belongings_manager_.reset();
  player_.reset();
  // Only now can no command thread call a handler of the bridge.
  command_manager_.reset();
  request_thread_.reset();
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

void QVPlayerAppleTranslator::RequestPlayMedia(std::shared_ptr<BelongingsRecordApple> peer,
                                               std::function<void(int)> done) {
  request_thread_->Post(this, MSG_PLAY,
                        new talk_base::ScopedMessageData<PlayRequest>(new PlayRequest{
                            std::move(peer), std::move(done), plays_cancel_}));
}

void QVPlayerAppleTranslator::StopMedia(std::function<void()> stopped) {
  // The plays asked for before this stop are no longer wanted: the road
  // under way stops waiting for its peer now, rather than hold the stop up
  // behind it for as long as its peer may take, and those not begun yet
  // will wait for nothing.
  plays_cancel_->Cancel();
  plays_cancel_ = std::make_shared<QVConnectCancel>();
  player_->CancelPlay();
  request_thread_->Post(this, MSG_STOP,
                        new talk_base::ScopedMessageData<StopRequest>(
                            new StopRequest{std::move(stopped)}));
}

void QVPlayerAppleTranslator::OnMessage(talk_base::Message* msg) {
  switch (msg->message_id) {
    case MSG_PLAY: {
      std::unique_ptr<talk_base::ScopedMessageData<PlayRequest>> data(
          static_cast<talk_base::ScopedMessageData<PlayRequest>*>(msg->pdata));
      RunPlay(*data->data());
      break;
    }
    case MSG_STOP: {
      std::unique_ptr<talk_base::ScopedMessageData<StopRequest>> data(
          static_cast<talk_base::ScopedMessageData<StopRequest>*>(msg->pdata));
      RunStop(data ? std::move(data->data()) : nullptr);
      break;
    }
    case MSG_REPORT_STOPPED: {
      std::unique_ptr<talk_base::ScopedMessageData<StopRequest>> data(
          static_cast<talk_base::ScopedMessageData<StopRequest>*>(msg->pdata));
      if (data->data()->stopped) Report(std::move(data->data()->stopped));
      break;
    }
    default:
      break;
  }
}

void QVPlayerAppleTranslator::RunPlay(PlayRequest& request) {
  // The road leaves the execution thread current on this thread, so a
  // later stop from here takes the session apart as it was built.
  const int result = player_->PlayMedia(&request.peer->GetBelongingsRecord(), request.cancel);
  LOG(LS_INFO) << "PlayMedia result " << result;
  if (request.done) {
    std::function<void(int)> done = std::move(request.done);
    Report([done, result] { done(result); });
  }
}

void QVPlayerAppleTranslator::RunStop(std::unique_ptr<StopRequest> request) {
  player_->StopMedia();
  // Handled after the stop, which the player queued on the same thread.
  if (request && request->stopped) {
    exec_thread_->Post(this, MSG_REPORT_STOPPED,
                       new talk_base::ScopedMessageData<StopRequest>(request.release()));
  }
}

void QVPlayerAppleTranslator::Report(std::function<void()> report) {
  const std::shared_ptr<std::atomic<bool>> alive = alive_;
  post_to_interface_([alive, report] {
    if (alive->load()) report();
  });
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
