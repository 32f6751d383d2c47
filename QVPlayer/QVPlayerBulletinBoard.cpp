/*
 * Fills in the host name and user id this host announces, and changes its feature bits atomically.
 */
#include "QVPlayer/QVPlayerBulletinBoard.h"

#include <unistd.h>

void QVPlayerBulletinBoard::SetFeatureBits(uint32_t bits, bool on) {
  if (on) {
    features_.fetch_or(bits);
  } else {
    features_.fetch_and(~bits);
  }
}

uint32_t QVPlayerBulletinBoard::FeaturesFor(bool desktop_enabled, bool camera_enabled) {
  return (desktop_enabled ? kDesktopFeatures : 0) | (camera_enabled ? kFeatureCamera : 0);
}

void QVPlayerBulletinBoard::SetHostName(const std::string& host_name) {
  // Without a dot, find returns npos and substr keeps the whole name.
  m_HostName = host_name.substr(0, host_name.find('.'));
}

void QVPlayerBulletinBoard::FillLocalIdentity() {
  char name[256] = {};
  // The spare last byte stays zero, so the name is terminated.
  if (gethostname(name, sizeof(name) - 1) == 0) SetHostName(name);
  QVUserUUID::ForCurrentUser(m_UserID);
}
