/*
 * Serves a desktop session: Init builds the display controller, GetAudioReader makes the sound
 * reader on demand, and GetResolution reports a screen's pixel frame, first switching the main
 * display's mode if asked. Switches go through the process-wide MacMainDisplayModeState, so
 * separate sources share one saved user mode. Stop undoes the switch there, as does the destructor
 * once Init has been called. GetResolution needs only the services, not a successful Init.
 */
#include "QVDesktop/DesktopMac.h"

#include <cmath>

#include "QVDesktop/MacDesktopConfiguration.h"
#include "QVDesktop/MacDisplayController.h"
#include "QVDesktop/MacDisplayModeSwitcher.h"
#include "QVDesktop/MacMainDisplayModeState.h"
#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "base/LogMessage.h"
#include "common/FacilityRegistry.h"

DesktopMac::DesktopMac(std::shared_ptr<qvplatform::DisplayServices> services) : m_Services(std::move(services)) {}

DesktopMac::~DesktopMac() {
  if (m_bInitCalled) RestoreMainDisplay();
  // This pointer aliases the object m_pController owns, so it is cleared before that object is
  // freed.
  m_pDisplayController = nullptr;
  m_pController.reset();
  m_pSoundReader.reset();
}

bool DesktopMac::Init() {
  // Set before anything can fail, so a source whose Init returns false still puts the mode back
  // when it is destroyed.
  m_bInitCalled = true;
  if (!m_Services) {
    LOG(LS_ERROR) << "Init: no display services installed";
    return false;
  }
  // The controller's constructor dereferences the services, hence the null check before it. It
  // stays in a local until its own Init succeeds, so a failed one is destroyed here and never
  // reaches the members.
  auto controller = std::make_unique<MacDisplayController>(m_Services);
  if (!controller->Init()) return false;
  m_pController = std::move(controller);
  m_pDisplayController = m_pController.get();
  return true;
}

bool DesktopMac::Start() {
  if (m_pController) m_pController->Activate();
  return true;
}

bool DesktopMac::Stop() {
  RestoreMainDisplay();
  return true;
}

AudioReader* DesktopMac::GetAudioReader() {
  // If the registry makes no reader the member stays null, and the next call tries again.
  if (!m_pSoundReader) {
    m_pSoundReader.reset(static_cast<AudioReader*>(FacilityRegistry::Instance()->Create(kSoundReaderName)));
  }
  return m_pSoundReader.get();
}

// Reads the options afresh on each call. The mode switch comes before the frame is read, so the
// reported size is the one after the switch, and it happens whatever the name is. When the display
// is not among the screens, the output is left untouched.
void DesktopMac::GetResolution(const std::string& name, QVSRect* out, bool adjust) {
  if (!m_Services) return;
  MacDesktopConfiguration& options = MacDesktopConfiguration::Instance();
  const bool extended = options.IsExtended();
  m_bMirrorMain = options.IsMirrorMain();
  m_bAutoAdjust = options.IsAutoAdjust();
  const qvplatform::DisplayId display = MacDisplayController::ChooseDisplay(*m_Services, extended, m_bMirrorMain);
  if (!extended && m_bMirrorMain && adjust) {
    if (m_bAutoAdjust) {
      MatchReceiverResolution();
    } else {
      LimitMainDisplaySize();
    }
  }
  if (name != "Resolution" || out == nullptr) return;
  qvplatform::DisplayRect frame;
  if (ScreenPixelFrame(display, &frame)) {
    *out = QVSRect{float(frame.x), float(frame.y), float(frame.width), float(frame.height)};
  }
}

void DesktopMac::MatchReceiverResolution() {
  const int32_t index = MacDesktopConfiguration::Instance().ReceiverResolutionIndex();
  MacDesktopConfiguration::Size target{};
  if (!MacDesktopConfiguration::ReceiverSize(index, &target)) {
    LOG(LS_WARNING) << "RTD1185 resolution index = " << index << " - no such receiver resolution, nothing changed";
    return;
  }
  m_TargetWidth = target.width;
  m_TargetHeight = target.height;
  const qvplatform::DisplayId main = m_Services->MainDisplay();
  const std::optional<qvplatform::DisplayMode> current = m_Services->CurrentMode(main);
  if (current && current->width == m_TargetWidth && current->height == m_TargetHeight) {
    LOG(LS_INFO) << "RTD1185 resolution index = " << index << " - Same resolution";
    return;
  }
  LOG(LS_INFO) << "RTD1185 resolution index = " << index << " - Resolution is not the same, change PC resolution";
  // SearchMode takes the target as an upper bound, so the mode found may be smaller than the
  // receiver's size.
  const std::optional<qvplatform::DisplayMode> mode =
      MacDisplayModeSwitcher(*m_Services).SearchMode(main, m_TargetWidth, m_TargetHeight);
  if (!mode) {
    LOG(LS_WARNING) << "MatchReceiverResolution: no display mode fits " << m_TargetWidth << " x " << m_TargetHeight;
    return;
  }
  MacMainDisplayModeState::Instance().SwitchMain(m_Services, main, *mode);
}

void DesktopMac::LimitMainDisplaySize() {
  const qvplatform::DisplayRect size = MainDisplayPixelSize();
  if (size.width <= kMaxWidth && size.height <= kMaxHeight) return;
  const qvplatform::DisplayId main = m_Services->MainDisplay();
  MacDisplayModeSwitcher switcher(*m_Services);
  // A mode with the same point size is tried first because it keeps the desktop's layout. For
  // example, 1440 x 900 points at scale 2 is 2880 x 1800 pixels, over the limit, and a mode of
  // 1440 x 900 pixels would be chosen.
  std::optional<qvplatform::DisplayMode> mode = switcher.SamePointSizeMode(main);
  if (!mode) mode = switcher.SearchMode(main, kMaxWidth, kMaxHeight);
  if (!mode) {
    LOG(LS_WARNING) << "LimitMainDisplaySize: no display mode fits " << kMaxWidth << " x " << kMaxHeight;
    return;
  }
  MacMainDisplayModeState::Instance().SwitchMain(m_Services, main, *mode);
}

qvplatform::DisplayRect DesktopMac::MainDisplayPixelSize() {
  const qvplatform::DisplayId main = m_Services->MainDisplay();
  qvplatform::DisplayRect frame;
  // The bounds serve as a fallback, without scaling, when the main display is not listed as a
  // screen.
  if (ScreenPixelFrame(main, &frame)) return frame;
  return m_Services->Bounds(main);
}

bool DesktopMac::ScreenPixelFrame(qvplatform::DisplayId display, qvplatform::DisplayRect* out) {
  for (const qvplatform::ScreenRecord& screen : m_Services->Screens()) {
    if (screen.display != display) continue;
    // Origin and size are both scaled from points to pixels and rounded to the nearest integer.
    const double scale = screen.backingScale;
    *out = qvplatform::DisplayRect{int32_t(std::lround(screen.frame.x * scale)),
                                   int32_t(std::lround(screen.frame.y * scale)),
                                   int32_t(std::lround(screen.frame.width * scale)),
                                   int32_t(std::lround(screen.frame.height * scale))};
    return true;
  }
  return false;
}

void DesktopMac::RestoreMainDisplay() { MacMainDisplayModeState::Instance().Restore(); }
