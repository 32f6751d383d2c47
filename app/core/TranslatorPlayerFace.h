/*
 * Adapts the PlayerFace interface to a translator held by value: the overrides forward their
 * arguments and keep no playback state of their own. The translator also gets a function that
 * hands its work to the interface thread's queue, so that work does not run in the thread that
 * reports it.
 */
#ifndef APP_CORE_TRANSLATORPLAYERFACE_H_
#define APP_CORE_TRANSLATORPLAYERFACE_H_

#include "app/bridges/QVPlayerAppleTranslator.h"
#include "app/core/InterfaceThread.h"
#include "app/core/PlayerFace.h"

// The application's PlayerFace: the real translator, reporting through the
// interface thread's queue.
class TranslatorPlayerFace : public PlayerFace {
 public:
  // `interface_thread` is not owned and outlives this player.
  TranslatorPlayerFace(NotificationManager* center, InterfaceThread* interface_thread)
      : translator_(center, [interface_thread](std::function<void()> work) {
          // Captures the constructor's pointer and not `this`, because the player is still being
          // built here.
          interface_thread->Post(std::move(work));
        }) {}

  void LoginDomain(const std::string& domain, const std::string& user,
                   const std::string& password, const std::string& notification) override {
    translator_.LoginDomain(domain, user, password, notification);
  }
  void LogoutDomain(const std::string& domain) override { translator_.LogoutDomain(domain); }
  BelongingsManagerApple* GetBelongingsManager() override {
    return translator_.GetBelongingsManager();
  }
  CommandManagerApple* GetCommandManager() override { return translator_.GetCommandManager(); }
  // Nothing here calls `done` or reads its result; the translator takes it over.
  void PlayMedia(const PeerRecordRef& peer, std::function<void(int)> done) override {
    translator_.RequestPlayMedia(peer, std::move(done));
  }
  void SuspendMedia() override { translator_.SuspendMedia(); }
  void ResumeMedia() override { translator_.ResumeMedia(); }
  bool IsPlaying() const override { return translator_.IsPlaying(); }
  void StopMedia(std::function<void()> stopped) override {
    translator_.StopMedia(std::move(stopped));
  }
  void StopService() override { translator_.StopService(); }
  QVPlayerAppleTranslator& translator() { return translator_; }

 private:
  // Destroyed with this player, so a reference from translator() must not be kept longer.
  QVPlayerAppleTranslator translator_;
};

#endif  // APP_CORE_TRANSLATORPLAYERFACE_H_
