#include "QVCam/QVPushCamConfiguration.h"

namespace {

QVPushCamConfiguration g_pushCamConfiguration;

}  // namespace

QVPushCamConfiguration& QVPushCamConfiguration::Instance() { return g_pushCamConfiguration; }

QVPushCamConfiguration::QVPushCamConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVPushCamConfiguration::~QVPushCamConfiguration() { RemoveOption(kRequirement); }

unsigned QVPushCamConfiguration::GetRequirement() {
  const QVObj value = GetOption(kRequirement);
  return value.GetType() == QVObj::TYPE_UINT32 ? value.GetUInt() : 0;
}
