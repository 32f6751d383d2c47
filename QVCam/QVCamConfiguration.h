#ifndef QVCAM_QVCAMCONFIGURATION_H_
#define QVCAM_QVCAMCONFIGURATION_H_

#include "common/QVConfigurable.h"

// The camera feature's own requirement word. One instance for the process.
class QVCamConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kRequirement = "QV_Feature_Requirement";

  static QVCamConfiguration& Instance();

  QVCamConfiguration();
  ~QVCamConfiguration() override;

  // The stored bits of an integer value; 0 for any other value.
  unsigned GetRequirement();
};

#endif  // QVCAM_QVCAMCONFIGURATION_H_
