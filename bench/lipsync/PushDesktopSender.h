// The sender as the application plays to a receiver once the receiver has
// accepted: the pushed desktop ("QV_Feature_PushDesktop") with its desktop
// source (the screen reader and the system sound reader), streaming to the
// receiver's picture and sound ports on 127.0.0.1. What the authentication
// would agree is set as the player sets it for a receiver that echoes the
// request: the receiver's requirements, the feature's default options (Lip Sync on).
// Before the feature is made, the option the main window posts on Play
// names the loopback device as the system's sound output.
#pragma once

#include <string>

#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"
#include "base/Thread.h"

class QVPlayerFeature;

namespace lipsync {

class PushDesktopSender {
 public:
  PushDesktopSender();
  ~PushDesktopSender();
  PushDesktopSender(const PushDesktopSender&) = delete;
  PushDesktopSender& operator=(const PushDesktopSender&) = delete;

  // Connects to the receiver listening on `receptionPort` (its picture
  // stream at +1, its sound at +2), builds the feature for a receiver with
  // `requirements` and plays it; false with `error` set when a step fails.
  bool Play(int receptionPort, unsigned requirements, std::string* error);
  // Stops and deletes the feature, then closes the streams.
  void Stop();

 private:
  talk_base::Thread m_Execution;
  QVPlayerBulletinBoard m_Identity;
  QVLanStreamHub m_Hub;
  QVPlayerFeature* m_pFeature = nullptr;
};

}  // namespace lipsync
