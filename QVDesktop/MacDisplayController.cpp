/*
 * Picks the display to capture and connects its reconfiguration notices to a screen reader. The
 * target is chosen once, in the constructor, so later option changes take effect only in a new
 * controller. Init makes the reader, primes it with the target, and only then registers for
 * notices. The destructor goes the other way round, because the callback uses both this object and
 * the reader.
 */
#include "QVDesktop/MacDisplayController.h"

#include "QVDesktop/MacDesktopConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "base/LogMessage.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"

namespace {

constexpr const char* kFilterKey = "QV_VSP_VSPFilter_Name";
constexpr const char* kPitchFilter = "VSP_Filter_IPPPitch";
constexpr const char* kBoardName = "QVFeature_BulletinBoard";

}  // namespace

// DesktopMac::GetResolution uses this same choice. The virtual monitor is decided first, so the
// mirror option has no effect in extended mode. Otherwise, with mirroring off and displays 1 and 5
// online in that order, the result is 5; with only one online it is the main display.
qvplatform::DisplayId MacDisplayController::ChooseDisplay(qvplatform::DisplayServices& services, bool extended,
                                                          bool mirrorMain) {
  if (extended) return services.VirtualMonitor();
  const qvplatform::DisplayId main = services.MainDisplay();
  if (mirrorMain) return main;
  std::vector<qvplatform::DisplayId> online = services.OnlineDisplays();
  if (online.size() > kMaxDisplays) online.resize(kMaxDisplays);
  return online.size() > 1 ? online[1] : main;
}

// The services must not be null, as they are used here at once. A missing virtual monitor is only
// logged; Init then refuses to start.
MacDisplayController::MacDisplayController(std::shared_ptr<qvplatform::DisplayServices> services)
    : m_Services(std::move(services)) {
  MacDesktopConfiguration& options = MacDesktopConfiguration::Instance();
  const bool extended = options.IsExtended();
  const bool mirrorMain = options.IsMirrorMain();
  LOG(LS_INFO) << "numDisplays = " << std::min(m_Services->OnlineDisplays().size(), kMaxDisplays)
               << " bExtended = " << extended << " bMirrorMain = " << mirrorMain;
  if (extended) {
    LOG(LS_INFO) << "Extend Mode Enabled";
  } else if (mirrorMain) {
    LOG(LS_INFO) << "Mirror Main Display";
  } else {
    LOG(LS_INFO) << "Mirror Extend Display";
  }
  m_Target = ChooseDisplay(*m_Services, extended, mirrorMain);
  if (extended && m_Target == qvplatform::kNoDisplay) {
    LOG(LS_ERROR) << "Extend Mode: the virtual monitor is not on, so nothing is captured";
  }
}

MacDisplayController::~MacDisplayController() {
  // The callback holds a raw pointer to this controller, so it must be removed before the reader
  // and the object go.
  if (m_bCallbackRegistered && !m_Services->RemoveReconfigurationCallback(OnDisplayReconfigured, this)) {
    LOG(LS_ERROR) << "~MacDisplayController: UnRegister DisplayReconfigured Error";
  }
  DestroyReader();
}

bool MacDisplayController::Init() {
  if (m_Target == qvplatform::kNoDisplay) {
    LOG(LS_ERROR) << "Init: no display to capture";
    return false;
  }
  m_pBulletinBoard = FacilityRegistry::Instance()->GetObject(kBoardName);
  QVObjMap filter;
  filter["VALUE"] = QVObj(kPitchFilter);
  NotificationManager::Instance()->PostNotification(kFilterKey, filter);

  m_pVideoReader = static_cast<VideoFrameReader*>(FacilityRegistry::Instance()->Create(kReaderName));
  if (m_pVideoReader == nullptr) return false;
  if (!m_pVideoReader->Init()) {
    DestroyReader();
    return false;
  }
  // The reader learns its display and scale the way it learns a change.
  m_pVideoReader->OnReconfigure(m_Target, qvplatform::DisplayNotice::kBeginConfiguration);
  m_pVideoReader->OnReconfigure(m_Target, qvplatform::DisplayNotice::kSetMode);

  // Registered last, so that notices reach only an initialised reader. The flag set afterwards
  // makes the destructor remove only a callback that was really added.
  if (!m_Services->AddReconfigurationCallback(OnDisplayReconfigured, this)) {
    LOG(LS_ERROR) << "Init: Register DisplayReconfigured Error";
    DestroyReader();
    return false;
  }
  m_bCallbackRegistered = true;
  return true;
}

// The display's position is dropped: bounds of 1280 x 720 at x = 1920 come back as 0, 0, 1280,
// 720.
QVSRect MacDisplayController::GetDisplayBounds(uint32_t display) {
  const qvplatform::DisplayRect bounds = m_Services->Bounds(display == 0 ? m_Target : display);
  return QVSRect{0, 0, float(bounds.width), float(bounds.height)};
}

void MacDisplayController::OnDisplayReconfigured(qvplatform::DisplayId display, uint32_t flags, void* userData) {
  auto* controller = static_cast<MacDisplayController*>(userData);
  // Notices arrive for other displays too, and the reader must see only those of its own.
  if (display != controller->m_Target || controller->m_pVideoReader == nullptr) return;
  controller->m_pVideoReader->OnReconfigure(display, flags);
}

void MacDisplayController::DestroyReader() {
  delete m_pVideoReader;
  // Cleared because the callback and a later DestroyReader both test or delete this pointer.
  m_pVideoReader = nullptr;
}
