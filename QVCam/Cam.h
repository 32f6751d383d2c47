#ifndef QVCAM_CAM_H_
#define QVCAM_CAM_H_

#include <string>

struct QVSRect;
class AudioReader;
class AudioRender;
class VideoFrameReader;
class VideoFrameRender;

// The camera source a camera feature asks for its capture readers. Created
// through the facility registry by FacilityType_PlatformCamera; owned by the
// feature. The base fails Init, Start and Stop, so that an implementation
// that forgets them cannot pass for a working camera.
class Cam {
 public:
  Cam() = default;
  Cam(const Cam&) = delete;
  Cam& operator=(const Cam&) = delete;
  virtual ~Cam() = default;

  virtual bool Init() { return false; }
  virtual bool Start() { return false; }
  virtual bool Stop() { return false; }
  virtual void SetBulletinBoard(void* board) { m_pBulletinBoard = board; }
  virtual VideoFrameReader* GetVideoFrameReader() { return nullptr; }
  virtual VideoFrameRender* GetVideoFrameRender() { return nullptr; }
  virtual AudioRender* GetAudioRender() { return nullptr; }
  virtual AudioReader* GetAudioReader() { return nullptr; }
  // "Resolution" writes the camera picture's rectangle; other names leave
  // `out` as it is.
  virtual void GetResolution(const std::string& name, QVSRect* out) = 0;

 protected:
  void* m_pBulletinBoard = nullptr;  // the feature's board, not owned
};

#endif  // QVCAM_CAM_H_
