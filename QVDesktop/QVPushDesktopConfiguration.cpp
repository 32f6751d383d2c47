/*
 * Adds the requirement option with value 0 at static construction and takes it out at destruction;
 * GetRequirement looks the option up on each call rather than keeping a copy.
 */
#include "QVDesktop/QVPushDesktopConfiguration.h"

#include "QVPlayer/QVPlayerFeature.h"

namespace {

QVPushDesktopConfiguration g_pushDesktopConfiguration;

}  // namespace

QVPushDesktopConfiguration& QVPushDesktopConfiguration::Instance() { return g_pushDesktopConfiguration; }

QVPushDesktopConfiguration::QVPushDesktopConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVPushDesktopConfiguration::~QVPushDesktopConfiguration() { RemoveOption(kRequirement); }

unsigned QVPushDesktopConfiguration::GetRequirement() {
  return QVPlayerFeature::RequirementOf(GetOption(kRequirement));
}
