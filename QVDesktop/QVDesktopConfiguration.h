#ifndef QVDESKTOP_QVDESKTOPCONFIGURATION_H_
#define QVDESKTOP_QVDESKTOPCONFIGURATION_H_

#include "common/QVConfigurable.h"

// The desktop feature's own requirement word. One instance for the process.
class QVDesktopConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kRequirement = "QV_Feature_Requirement";

  static QVDesktopConfiguration& Instance();

  QVDesktopConfiguration();
  ~QVDesktopConfiguration() override;

  // 0 when the value is not an unsigned 32-bit number.
  unsigned GetRequirement();
};

#endif  // QVDESKTOP_QVDESKTOPCONFIGURATION_H_
