#ifndef QVDESKTOP_QVPUSHDESKTOP_H_
#define QVDESKTOP_QVPUSHDESKTOP_H_

#include "QVDesktop/Desktop.h"
#include "QVDesktop/QVPushFeature.h"

// The pushed desktop ("QV_Feature_PushDesktop"): on the requesting side it
// captures this computer's screen and sound and streams them to the
// receiver; the host side is its base's.
class QVPushDesktop : public QVPushFeature<Desktop> {
 public:
  static constexpr const char* kFacilityName = "QV_Feature_PushDesktop";
  static constexpr unsigned kSupportedOptions = 822;

  // Reads the picture size from a source made for the moment, which may
  // switch the display to suit the receiver.
  QVPushDesktop();
  // A feature deleted before its stop (a refused authentication, a failed
  // build) puts back the display mode its first read may have switched.
  ~QVPushDesktop() override;

  unsigned GetSupportedOptions() override { return kSupportedOptions; }
  unsigned GetRequirement() override;

 private:
  // The captured display's size, which may differ from the one the
  // authentication agreed.
  void OnProducerSourceCreated() override;
  AudioReader* GetSoundReader() override;
  void StopCapture() override;

  void ReadResolution(Desktop* source, bool adjust);
};

#endif  // QVDESKTOP_QVPUSHDESKTOP_H_
