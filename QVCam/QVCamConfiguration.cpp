/*
 * Keeps the camera feature's requirement option, starting at 0, in one static instance.
 */
#include "QVCam/QVCamConfiguration.h"

#include "QVPlayer/QVPlayerFeature.h"

namespace {

QVCamConfiguration g_camConfiguration;

}  // namespace

QVCamConfiguration& QVCamConfiguration::Instance() { return g_camConfiguration; }

QVCamConfiguration::QVCamConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVCamConfiguration::~QVCamConfiguration() { RemoveOption(kRequirement); }

unsigned QVCamConfiguration::GetRequirement() {
  // Read afresh on each call, so a changed option counts at once.
  return QVPlayerFeature::RequirementOf(GetOption(kRequirement));
}
