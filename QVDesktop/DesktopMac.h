#ifndef QVDESKTOP_DESKTOPMAC_H_
#define QVDESKTOP_DESKTOPMAC_H_

#include <cstdint>
#include <memory>
#include <string>

#include "QVDesktop/Desktop.h"
#include "platform/display/DisplayServices.h"

class MacDisplayController;

// The desktop source: the display controller with its screen reader, the
// system sound reader, and the main display's mode, which it may switch to
// suit the receiver and puts back when the session is over.
//
// A source made only to read "Resolution" (never initialised) leaves a
// switch it made in place for the session's own source; the source that a
// feature initialised puts the user's mode back in Stop and, failing that,
// when it is destroyed. Process exit puts it back in any case, and after a
// kill the next launch does (MacMainDisplayModeState).
class DesktopMac : public Desktop {
 public:
  static constexpr const char* kSoundReaderName = "Audio_Reader_SoundFlower";
  static constexpr int32_t kMaxWidth = 1920;
  static constexpr int32_t kMaxHeight = 1080;

  // Null services: the source cannot initialise and reports no resolution.
  explicit DesktopMac(std::shared_ptr<qvplatform::DisplayServices> services);
  ~DesktopMac() override;

  bool Init() override;
  bool Start() override;
  bool Stop() override;
  AudioRender* GetAudioRender() override { return nullptr; }
  // Made through the registry on first request (not initialised: the audio
  // reader stage does that) and kept until the source goes.
  AudioReader* GetAudioReader() override;
  void GetResolution(const std::string& name, QVSRect* out, bool adjust) override;

 private:
  void MatchReceiverResolution();
  void LimitMainDisplaySize();
  // The main display's size in pixels.
  qvplatform::DisplayRect MainDisplayPixelSize();
  // Whether the display is a screen of the desktop; then `out` gets its
  // frame in pixels.
  bool ScreenPixelFrame(qvplatform::DisplayId display, qvplatform::DisplayRect* out);
  void RestoreMainDisplay();

  std::shared_ptr<qvplatform::DisplayServices> m_Services;
  std::unique_ptr<MacDisplayController> m_pController;
  std::unique_ptr<AudioReader> m_pSoundReader;
  bool m_bInitCalled = false;  // this source serves a session: it owns the mode switch's undoing
  bool m_bMirrorMain = false;
  bool m_bAutoAdjust = false;
  int32_t m_TargetWidth = 0;
  int32_t m_TargetHeight = 0;
};

#endif  // QVDESKTOP_DESKTOPMAC_H_
