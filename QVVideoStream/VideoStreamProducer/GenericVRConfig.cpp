/*
 * Holds the frame rate option for the process and turns it into the picture rate of a play. The
 * option is added with 999 on construction, and PlayRate reads it through GetVideoFPS before
 * choosing a paced or an unpaced rate.
 */
#include "QVVideoStream/VideoStreamProducer/GenericVRConfig.h"

#include "QVPlayer/QVFeatureBulletinBoard.h"

namespace {

GenericVRConfig g_genericVRConfig;

}  // namespace

GenericVRConfig& GenericVRConfig::Instance() { return g_genericVRConfig; }

GenericVRConfig::GenericVRConfig() { AddOption(kVideoFPS, QVObj(static_cast<int32_t>(kFeatureRate))); }

GenericVRConfig::~GenericVRConfig() { RemoveOption(kVideoFPS); }

int GenericVRConfig::GetVideoFPS() {
  const QVObj value = GetOption(kVideoFPS);
  return value.GetType() == QVObj::TYPE_INT32 ? value.GetInt() : kFeatureRate;
}

VSPictureRate GenericVRConfig::PlayRate(const QVFeatureBulletinBoard& feature) {
  const int configured = GetVideoFPS();
  if (configured == kFeatureRate) {
    // A feature rate of 30 gives Paced(30), and one of 0 gives Unpaced(0).
    return feature.m_FPS > 0 ? VSPictureRate::Paced(feature.m_FPS) : VSPictureRate::Unpaced(feature.m_FPS);
  }
  return configured > 0 ? VSPictureRate::Paced(configured) : VSPictureRate::Unpaced(feature.m_FPS);
}
