#ifndef APP_CORE_TRANSLATORPLAYERFACE_H_
#define APP_CORE_TRANSLATORPLAYERFACE_H_

#include "app/bridges/QVPlayerAppleTranslator.h"
#include "app/core/PlayerFace.h"

// The application's PlayerFace: the real translator.
class TranslatorPlayerFace : public PlayerFace {
 public:
  TranslatorPlayerFace(NotificationManager* center, InterfaceWait* wait)
      : translator_(center, wait) {}

  void LoginDomain(const std::string& domain, const std::string& user,
                   const std::string& password, const std::string& notification) override {
    translator_.LoginDomain(domain, user, password, notification);
  }
  void LogoutDomain(const std::string& domain) override { translator_.LogoutDomain(domain); }
  BelongingsManagerApple* GetBelongingsManager() override {
    return translator_.GetBelongingsManager();
  }
  CommandManagerApple* GetCommandManager() override { return translator_.GetCommandManager(); }
  int PlayMedia(BelongingsRecordApple& peer) override { return translator_.PlayMedia(peer); }
  void SuspendMedia() override { translator_.SuspendMedia(); }
  void ResumeMedia() override { translator_.ResumeMedia(); }
  bool IsPlaying() const override { return translator_.IsPlaying(); }
  bool StopMedia() override { return translator_.StopMedia(); }
  void StopService() override { translator_.StopService(); }
  QVPlayerAppleTranslator& translator() { return translator_; }

 private:
  QVPlayerAppleTranslator translator_;
};

#endif  // APP_CORE_TRANSLATORPLAYERFACE_H_
