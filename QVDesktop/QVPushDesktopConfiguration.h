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

  // The stored bits of an integer value; 0 for any other value.
  unsigned GetRequirement();
};

#endif  // QVDESKTOP_QVPUSHDESKTOPCONFIGURATION_H_
