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

  // The stored bits of an integer value; 0 for any other value.
  unsigned GetRequirement();
};

#endif  // QVDESKTOP_QVDESKTOPCONFIGURATION_H_
