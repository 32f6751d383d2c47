#ifndef QVDESKTOP_DESKTOP_H_
#define QVDESKTOP_DESKTOP_H_

#include <string>

#include "QVDesktop/DisplayController.h"

struct QVSRect;
class AudioReader;
class AudioRender;

// The desktop source a desktop feature asks for its capture readers.
// Created through the facility registry by FacilityType_PlatformDesktop;
// owned by the feature. The picture side comes from the display controller
// that the implementation makes in Init.
class Desktop {
 public:
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  virtual ~Desktop() = default;

  virtual bool Init() { return true; }
  virtual bool Start() { return true; }
  virtual bool Stop() { return true; }
  virtual void SetBulletinBoard(void* board) { m_pBulletinBoard = board; }
  // Null while there is no controller (before Init).
  virtual VideoFrameReader* GetVideoFrameReader() {
    return m_pDisplayController ? m_pDisplayController->GetVideoFrameReader() : nullptr;
  }
  virtual VideoFrameRender* GetVideoFrameRender() {
    return m_pDisplayController ? m_pDisplayController->GetVideoFrameRender() : nullptr;
  }
  virtual AudioRender* GetAudioRender() { return nullptr; }
  virtual AudioReader* GetAudioReader() { return nullptr; }
  virtual DisplayController* GetDisplayController() { return m_pDisplayController; }
  // "Resolution" writes the captured display's rectangle in pixels; with
  // `adjust` the source may first switch the display's mode to suit the
  // receiver. Other names leave `out` as it is.
  virtual void GetResolution(const std::string& name, QVSRect* out, bool adjust) = 0;

 protected:
  DisplayController* m_pDisplayController = nullptr;  // set and owned by the implementation
  void* m_pBulletinBoard = nullptr;                    // the feature's board, not owned
};

#endif  // QVDESKTOP_DESKTOP_H_
