#ifndef APP_BRIDGES_QVPLAYERAPPLETRANSLATOR_H_
#define APP_BRIDGES_QVPLAYERAPPLETRANSLATOR_H_

#include <memory>
#include <string>

#include "base/MessageHandler.h"

namespace talk_base {
class Thread;
}

class BelongingsManagerApple;
class BelongingsRecordApple;
class CommandManagerApple;
class InterfaceWait;
class NotificationManager;
class QVLiveDomainApple;
class QVLiveDomainGroupApple;
class QVPlayer;
class QVVariantApple;

// Creates and drives the player for the interface: the player, its
// execution thread "QVPlayerExecThread", and the bridges of its peer
// manager and command manager.
//
// Threads: every operation runs on the interface thread. The player's work
// runs on the execution thread, which is below the interface thread: the
// interface thread waits for it only in StopMedia, with a bound, through an
// InterfaceWait that keeps the interface's own events going; the execution
// thread never waits for the interface thread.
class QVPlayerAppleTranslator : public talk_base::MessageHandler {
 public:
  static constexpr const char* kExecThreadName = "QVPlayerExecThread";
  // How long StopMedia waits for the session to end.
  static constexpr int kStopWaitMs = 10000;

  // `center` and `wait` are not owned and outlive the translator.
  QVPlayerAppleTranslator(NotificationManager* center, InterfaceWait* wait);
  // Stops the execution thread, so that no message runs while the player is
  // taken apart, then frees the bridges, the player and the thread.
  ~QVPlayerAppleTranslator() override;
  QVPlayerAppleTranslator(const QVPlayerAppleTranslator&) = delete;
  QVPlayerAppleTranslator& operator=(const QVPlayerAppleTranslator&) = delete;

  void LoginDomain(const std::string& domain, const std::string& user,
                   const std::string& password, const std::string& status_notification);
  void LogoutDomain(const std::string& domain);
  std::unique_ptr<QVLiveDomainApple> GetDomain(const std::string& domain,
                                               const std::string& status_notification);

  int Play(BelongingsRecordApple& peer);
  int PlayMedia(BelongingsRecordApple& peer);
  int PlayMediaWithPlayback(BelongingsRecordApple& peer, const std::string& controller);
  int BroadcastMedia(QVLiveDomainGroupApple& group);
  // Returns once the session has stopped (true), at once when nothing
  // plays, or after kStopWaitMs with the session still playing (false,
  // logged).
  bool StopMedia();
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

  // Runs on the execution thread after the messages posted before it: wakes
  // the StopMedia wait.
  void OnMessage(talk_base::Message* msg) override;

 private:
  void FillLocalIdentity();

  InterfaceWait* const wait_;
  std::unique_ptr<QVPlayer> player_;
  std::unique_ptr<talk_base::Thread> exec_thread_;
  std::unique_ptr<BelongingsManagerApple> belongings_manager_;
  std::unique_ptr<CommandManagerApple> command_manager_;
};

#endif  // APP_BRIDGES_QVPLAYERAPPLETRANSLATOR_H_
