#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSBULLETINBOARD_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSBULLETINBOARD_H_

#include <atomic>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"

// The producer's build context, registered as the named object
// "VS_BulletinBoard" while the stages are built; stages read it in Init and
// may keep the pointer for as long as the producer lives.
struct VSBulletinBoard {
  static constexpr const char* kObjectName = "VS_BulletinBoard";
  enum { kAudioConfigFields = 6 };

  QVFeatureBulletinBoard* m_pFeatureBoard = nullptr;  // "QVFeature_BulletinBoard"
  int m_VideoStreams = 1;    // video sub-streams, and encoder stripes
  unsigned m_Width = 0;      // the feature's picture size
  unsigned m_Height = 0;
  // Frames of sub-stream 0 sent so far; the encoder counts them on its
  // worker thread while others may read them.
  std::atomic<int> m_SentFrames{0};
  int m_RateFactor = 27;     // the video encoder's constant rate factor
  // Pixel depth handed to the filter: 16 and 24 select 16- and 24-bit
  // pictures, any other value 32-bit BGRA.
  int m_PixelDepth = 2;
  int m_AudioConfig[kAudioConfigFields] = {};  // the sound source's, or zero
  // The play's picture rate: the video reader paces to it, the H.264 stream
  // states it and the transport stream names it.
  VSPictureRate m_PictureRate;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSBULLETINBOARD_H_
