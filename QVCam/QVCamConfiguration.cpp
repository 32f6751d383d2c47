#include "QVCam/QVCamConfiguration.h"

namespace {

QVCamConfiguration g_camConfiguration;

}  // namespace

QVCamConfiguration& QVCamConfiguration::Instance() { return g_camConfiguration; }

QVCamConfiguration::QVCamConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVCamConfiguration::~QVCamConfiguration() { RemoveOption(kRequirement); }

unsigned QVCamConfiguration::GetRequirement() {
  const QVObj value = GetOption(kRequirement);
  return value.GetType() == QVObj::TYPE_UINT32 ? value.GetUInt() : 0;
}
