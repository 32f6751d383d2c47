#ifndef QVDESKTOP_MACDISPLAYCONTROLLER_H_
#define QVDESKTOP_MACDISPLAYCONTROLLER_H_

#include <cstdint>
#include <memory>

#include "QVDesktop/DisplayController.h"
#include "platform/display/DisplayServices.h"

// The display a desktop source captures, and its screen reader: chooses the
// display from the desktop options when made, makes the reader in Init and
// passes it the reconfiguration notices of that display.
class MacDisplayController : public DisplayController {
 public:
  static constexpr const char* kReaderName = "VideoFrameReader_Desktop_CoreGraphic";
  static constexpr size_t kMaxDisplays = 8;

  // The captured display. Extended: the virtual monitor the driver plugged,
  // kNoDisplay while it is not on (never the display listed second, which
  // may be the user's own). Mirroring the main display: the main display.
  // Else the second display, which is the main one when only one is online.
  static qvplatform::DisplayId ChooseDisplay(qvplatform::DisplayServices& services, bool extended,
                                             bool mirrorMain);

  explicit MacDisplayController(std::shared_ptr<qvplatform::DisplayServices> services);
  // Removes the notice callback, then destroys the reader.
  ~MacDisplayController() override;

  // False, with no reader, when there is no display to capture, or the
  // reader cannot be made or initialised, or the notice callback cannot be
  // registered.
  bool Init() override;
  bool Start() override { return true; }
  int Activate() override { return 0; }
  QVSRect GetDisplayBounds(uint32_t display) override;

  qvplatform::DisplayId GetTarget() const { return m_Target; }

 private:
  static void OnDisplayReconfigured(qvplatform::DisplayId display, uint32_t flags, void* userData);
  void DestroyReader();

  std::shared_ptr<qvplatform::DisplayServices> m_Services;
  qvplatform::DisplayId m_Target = qvplatform::kNoDisplay;
  void* m_pBulletinBoard = nullptr;  // "QVFeature_BulletinBoard" during Init, not owned
  bool m_bCallbackRegistered = false;
};

#endif  // QVDESKTOP_MACDISPLAYCONTROLLER_H_
