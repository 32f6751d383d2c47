#ifndef QVPLAYER_QVFEATUREBULLETINBOARD_H_
#define QVPLAYER_QVFEATUREBULLETINBOARD_H_

class QVPlayerBulletinBoard;

// The shared parameters of the running feature. A feature owns one and
// publishes it as the named object "QVFeature_BulletinBoard" while it builds
// its media producer; the producer and the capture readers read it there.
struct QVFeatureBulletinBoard {
  static constexpr const char* kObjectName = "QVFeature_BulletinBoard";
  static constexpr int kDefaultFPS = 35;

  QVPlayerBulletinBoard* m_pPlayerBoard = nullptr;  // the player's local identity
  bool m_bPeerHIDControl = false;     // option 0x1
  bool m_bLipSync = true;             // option 0x2
  bool m_bSpecifyUnicode = false;     // option 0x4
  bool m_bPeerCommand = false;        // option 0x10
  bool m_bPeerData = false;           // option 0x20
  bool m_bHeadingVideoFrame = false;  // option 0x100
  bool m_bAudio = true;               // sound is captured and sent
  int m_VideoStreams = 1;             // video streams and encoder stripes; 2 on option 0x80
  int m_StreamMode = 0;               // 2 with option 0x8, else 1 once options are set
  unsigned m_Width = 0;               // picture size in pixels, from the platform source
  unsigned m_Height = 0;
  bool m_bLargeAudioFrames = false;   // sound frames of 1024 instead of 512
  int m_FPS = kDefaultFPS;            // frames per second
};

#endif  // QVPLAYER_QVFEATUREBULLETINBOARD_H_
