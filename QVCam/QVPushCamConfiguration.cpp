/*
 * Keeps the pushed camera's requirement option, starting at 0, in one static instance.
 */
#include "QVCam/QVPushCamConfiguration.h"

#include "QVPlayer/QVPlayerFeature.h"

namespace {

QVPushCamConfiguration g_pushCamConfiguration;

}  // namespace

QVPushCamConfiguration& QVPushCamConfiguration::Instance() { return g_pushCamConfiguration; }

QVPushCamConfiguration::QVPushCamConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVPushCamConfiguration::~QVPushCamConfiguration() { RemoveOption(kRequirement); }

unsigned QVPushCamConfiguration::GetRequirement() {
  // Converted on each call, so no second copy of the option can go stale.
  return QVPlayerFeature::RequirementOf(GetOption(kRequirement));
}
