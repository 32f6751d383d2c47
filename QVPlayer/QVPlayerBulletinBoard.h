#ifndef QVPLAYER_QVPLAYERBULLETINBOARD_H_
#define QVPLAYER_QVPLAYERBULLETINBOARD_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "QVPlayer/QVUserUUID.h"

// The local identity that the player keeps and that discovery, the
// authentication request and the internet presence announce.
class QVPlayerBulletinBoard {
 public:
  // Feature bits this host offers.
  static constexpr uint32_t kFeatureDesktop = 1;
  static constexpr uint32_t kFeatureCamera = 2;
  static constexpr uint32_t kFeaturePushDesktop = 4;
  static constexpr uint32_t kDesktopFeatures = kFeatureDesktop | kFeaturePushDesktop;

  QVPlayerBulletinBoard() = default;
  QVPlayerBulletinBoard(const QVPlayerBulletinBoard&) = delete;
  QVPlayerBulletinBoard& operator=(const QVPlayerBulletinBoard&) = delete;

  // Read on the scanner and advertiser threads while option changes write
  // them, hence atomic.
  uint32_t GetFeatures() const { return features_.load(); }
  void SetFeatures(uint32_t features) { features_.store(features); }
  // Sets or clears the given bits.
  void SetFeatureBits(uint32_t bits, bool on);
  // The features for the two enable options.
  static uint32_t FeaturesFor(bool desktop_enabled, bool camera_enabled);

  // Keeps the host name up to its first dot.
  void SetHostName(const std::string& host_name);
  // Host name from the system, user id from QVUserUUID.
  void FillLocalIdentity();

  // 0xFFFF at construction; sent as a 16-bit value.
  int32_t m_DeviceID = 0xFFFF;
  // Nothing sets it; its first 31 bytes go into the authentication request.
  std::string m_PeerName;
  std::string m_HostName;
  uint8_t m_UserID[QVUserUUID::kSize] = {};

 private:
  std::atomic<uint32_t> features_{0};
};

#endif  // QVPLAYER_QVPLAYERBULLETINBOARD_H_
