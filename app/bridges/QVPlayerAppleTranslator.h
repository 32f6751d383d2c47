#ifndef APP_BRIDGES_QVPLAYERAPPLETRANSLATOR_H_
#define APP_BRIDGES_QVPLAYERAPPLETRANSLATOR_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/MessageHandler.h"

namespace talk_base {
class Thread;
}

class BelongingsManagerApple;
class BelongingsRecordApple;
class CommandManagerApple;
class NotificationManager;
class QVConnectCancel;
class QVLiveDomainApple;
class QVLiveDomainGroupApple;
class QVPlayer;
class QVVariantApple;

// Creates and drives the player for the interface: the player, its
// execution thread "QVPlayerExecThread", the request thread on which the
// interface's plays and stops run, and the bridges of its peer manager and
// command manager.
//
// Threads, from the top down: the interface thread calls every operation
// here and never waits for the threads below but when the translator goes.
// The request thread runs the interface's play and stop requests in the
// order they were made (a play road waits for the peer there, not on the
// interface thread), and the execution thread runs the player's work. Both
// report to the interface thread only by posting to it.
class QVPlayerAppleTranslator : public talk_base::MessageHandler {
 public:
  static constexpr const char* kExecThreadName = "QVPlayerExecThread";
  static constexpr const char* kRequestThreadName = "QVPlayerRequests";

  // Hands work to the interface thread without waiting.
  typedef std::function<void(std::function<void()>)> PostToInterface;

  // `center` is not owned and outlives the translator.
  QVPlayerAppleTranslator(NotificationManager* center, PostToInterface post_to_interface);
  // Cuts short what the threads below wait for (a play under way, a host
  // session being set up) and stops the host service, drops the requests
  // not yet begun, lets the play under way end, stops the session, then
  // stops the execution thread (after the messages queued on it), so that
  // no message runs while the player is taken apart; then frees the
  // bridges, the player and the threads. Reports still on their way to the
  // interface thread then do nothing.
  ~QVPlayerAppleTranslator() override;
  QVPlayerAppleTranslator(const QVPlayerAppleTranslator&) = delete;
  QVPlayerAppleTranslator& operator=(const QVPlayerAppleTranslator&) = delete;

  void LoginDomain(const std::string& domain, const std::string& user,
                   const std::string& password, const std::string& status_notification);
  void LogoutDomain(const std::string& domain);
  std::unique_ptr<QVLiveDomainApple> GetDomain(const std::string& domain,
                                               const std::string& status_notification);

  // The player's roads on the caller's thread, which waits for the peer.
  int Play(BelongingsRecordApple& peer);
  int PlayMedia(BelongingsRecordApple& peer);
  int PlayMediaWithPlayback(BelongingsRecordApple& peer, const std::string& controller);
  int BroadcastMedia(QVLiveDomainGroupApple& group);

  // The interface's play: PlayMedia's road on the request thread; `done`
  // gets the play result on the interface thread.
  void RequestPlayMedia(std::shared_ptr<BelongingsRecordApple> peer,
                        std::function<void(int result)> done);
  // Ends the session after every play requested before, whose waits for
  // their peers it cuts short (QVPlayer::CancelPlay: the road under way
  // ends with 2, and those not begun yet wait for nothing): the execution
  // thread then closes the session's streams and stops the feature.
  // `stopped` (may be empty) runs on the interface thread once that has
  // happened, also when nothing played.
  void StopMedia(std::function<void()> stopped);
  void SuspendMedia();
  void ResumeMedia();
  bool IsPlaying() const;

  bool Start();
  bool StartService();
  void Stop();
  void StopService();
  // `value` may be null.
  bool Command(int32_t code, QVVariantApple* value);

  BelongingsManagerApple* GetBelongingsManager() { return belongings_manager_.get(); }
  CommandManagerApple* GetCommandManager() { return command_manager_.get(); }
  QVPlayer* player() { return player_.get(); }

  // The bulletin board's host name from gethostname's result: "QVPlayer"
  // when it failed, else the name up to its first dot (at most 63 bytes).
  static std::string BoardHostName(bool read_ok, const char* raw);

  // Plays and stops on the request thread; the stop's report on the
  // execution thread, after the stop itself.
  void OnMessage(talk_base::Message* msg) override;

 private:
  struct PlayRequest;
  struct StopRequest;

  void FillLocalIdentity();
  void RunPlay(PlayRequest& request);
  void RunStop(std::unique_ptr<StopRequest> request);
  // Runs `report` on the interface thread while this translator lives.
  void Report(std::function<void()> report);

  const PostToInterface post_to_interface_;
  // Read by reports on the interface thread; false once the translator goes.
  const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  // Given to each play asked for, cancelled and replaced by the next stop;
  // only the interface thread touches the pointer.
  std::shared_ptr<QVConnectCancel> plays_cancel_;
  std::unique_ptr<QVPlayer> player_;
  std::unique_ptr<talk_base::Thread> exec_thread_;
  std::unique_ptr<talk_base::Thread> request_thread_;
  std::unique_ptr<BelongingsManagerApple> belongings_manager_;
  std::unique_ptr<CommandManagerApple> command_manager_;
};

#endif  // APP_BRIDGES_QVPLAYERAPPLETRANSLATOR_H_
