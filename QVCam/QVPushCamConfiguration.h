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

  // The stored bits of an integer value; 0 for any other value.
  unsigned GetRequirement();
};

#endif  // QVCAM_QVPUSHCAMCONFIGURATION_H_
