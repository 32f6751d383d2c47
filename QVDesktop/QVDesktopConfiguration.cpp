/*
 * Adds the requirement option as an unsigned 0 when the static instance is built, removes it when
 * that is destroyed, and converts the stored value on each read.
 */
#include "QVDesktop/QVDesktopConfiguration.h"

#include "QVPlayer/QVPlayerFeature.h"

namespace {

QVDesktopConfiguration g_desktopConfiguration;

}  // namespace

QVDesktopConfiguration& QVDesktopConfiguration::Instance() { return g_desktopConfiguration; }

QVDesktopConfiguration::QVDesktopConfiguration() { AddOption(kRequirement, QVObj(uint32_t(0))); }

QVDesktopConfiguration::~QVDesktopConfiguration() { RemoveOption(kRequirement); }

unsigned QVDesktopConfiguration::GetRequirement() {
  return QVPlayerFeature::RequirementOf(GetOption(kRequirement));
}
