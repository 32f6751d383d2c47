#ifndef QVDESKTOP_QVPUSHDESKTOPCONFIGURATION_H_
#define QVDESKTOP_QVPUSHDESKTOPCONFIGURATION_H_

#include "common/QVConfigurable.h"

// The pushed desktop's own requirement word. One instance for the process.
class QVPushDesktopConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kRequirement = "QV_Feature_Requirement";

  static QVPushDesktopConfiguration& Instance();

  QVPushDesktopConfiguration();
  ~QVPushDesktopConfiguration() override;

  // 0 when the value is not an unsigned 32-bit number.
  unsigned GetRequirement();
};

#endif  // QVDESKTOP_QVPUSHDESKTOPCONFIGURATION_H_
