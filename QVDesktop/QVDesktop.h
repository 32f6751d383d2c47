#ifndef QVDESKTOP_QVDESKTOP_H_
#define QVDESKTOP_QVDESKTOP_H_

#include <atomic>

#include "QVDesktop/Desktop.h"
#include "QVDesktop/QVCaptureFeature.h"

// The desktop feature ("QV_Feature_Desktop", facility type 0): on the host
// side it captures this computer's screen and system sound for the peer
// that asked for it.
class QVDesktop : public QVCaptureFeature<Desktop> {
 public:
  static constexpr const char* kFacilityName = "QV_Feature_Desktop";
  static constexpr unsigned kSupportedOptions = 311;
  static constexpr unsigned kDefaultOptions = 2;

  // Reads the picture size from a source made for the moment, which may
  // switch the display to suit the receiver.
  QVDesktop();
  // A feature deleted before its stop puts back the display mode its first
  // read may have switched.
  ~QVDesktop() override;

  void Stop() override;
  unsigned GetSupportedOptions() override { return kSupportedOptions; }
  unsigned GetDefaultOptions() override { return kDefaultOptions; }
  unsigned GetRequirement() override;
  void QueryStreamFlags(unsigned* mask) override;

  bool HasExited() const { return m_bExited.load(); }

 protected:
  void OnPipelineEnded() override;
  void OnStartStreaming() override { m_bExited = false; }

 private:
  // Set by Stop, cleared by StartStreaming: an end after a stop is not told.
  std::atomic<bool> m_bExited{false};
};

#endif  // QVDESKTOP_QVDESKTOP_H_
