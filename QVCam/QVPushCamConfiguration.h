#ifndef QVCAM_QVPUSHCAMCONFIGURATION_H_
#define QVCAM_QVPUSHCAMCONFIGURATION_H_

#include "common/QVConfigurable.h"

// The pushed camera's own requirement word. One instance for the process.
class QVPushCamConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kRequirement = "QV_Feature_Requirement";

  static QVPushCamConfiguration& Instance();

  QVPushCamConfiguration();
  ~QVPushCamConfiguration() override;

  // 0 when the value is not an unsigned 32-bit number.
  unsigned GetRequirement();
};

#endif  // QVCAM_QVPUSHCAMCONFIGURATION_H_
